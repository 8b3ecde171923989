// Benchmark (not a test): the time the owner-drawn list takes to paint one page and to paint a
// scroll step by one line, with 10 thousand and with 2 million listing lines. Painting touches
// only the visible lines, so both times should not depend on the number of lines.
//   tarnwick_paint_bench.exe [REPETITIONS]
// Prints, per size (each measured twice, alternating), the median and the mean of the
// repetitions in microseconds.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "controls/model/list_properties.h"
#include "controls/win32/cool_list.h"

namespace {

using tarnwick::controls::win32::CoolList;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

struct Stats {
  double median = 0;
  double mean = 0;
};

Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2],
          std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size())};
}

void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// A listing line of the usual shape, different per line.
std::string Line(int i) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%08X:    8B 44 24 %02X%*sMOV EAX,DWORD PTR [ESP+%X]",
                0x401000u + static_cast<unsigned>(i) * 4, i & 0xFF, 39, "", i & 0xFF);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? std::max(std::atoi(argv[1]), 10) : 300;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = &DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = L"TarnwickPaintBench";
  RegisterClassW(&wc);
  CoolList::RegisterWindowClass(instance);
  std::printf("%-10s %14s %14s %14s %14s\n", "lines", "page median", "page mean", "step median",
              "step mean");
  // Each size twice, alternating, so that what the first window pays for (font caches, Wine's
  // surfaces) shows as such and not as an effect of the number of lines.
  for (int lines : {10000, 2000000, 10000, 2000000}) {
    HWND host = CreateWindowExW(0, wc.lpszClassName, L"paint", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20,
                                20, 800, 380, nullptr, nullptr, instance, nullptr);
    RECT rc{3, 3, 759, 313};
    CoolList* list = CoolList::Create(host, 1, rc, tarnwick::controls::ListingWindowProperties());
    for (int i = 0; i < lines; ++i) list->AddItem(Line(i));
    HWND hwnd = list->GetHwnd();
    int top = lines / 2;
    list->SetTopIndex(top);
    list->SetListIndex(top + 3);
    UpdateWindow(host);
    Drain();

    // Warm-up: fonts, the back buffer and Wine's caches are made on the first paints.
    for (int r = 0; r < 50; ++r) {
      InvalidateRect(hwnd, nullptr, FALSE);
      UpdateWindow(hwnd);
      Drain();
    }
    std::vector<double> page;
    std::vector<double> step;
    for (int r = 0; r < repetitions; ++r) {
      double t0 = Now();
      InvalidateRect(hwnd, nullptr, FALSE);
      UpdateWindow(hwnd);
      page.push_back(Now() - t0);
      t0 = Now();
      list->SetTopIndex(++top);
      UpdateWindow(hwnd);
      step.push_back(Now() - t0);
      Drain();
    }
    Stats p = Summarise(page);
    Stats s = Summarise(step);
    std::printf("%-10d %11.1f us %11.1f us %11.1f us %11.1f us\n", lines, p.median, p.mean,
                s.median, s.mean);
    std::fflush(stdout);
    DestroyWindow(host);
  }
  return 0;
}
