/* A process that changes its own code and one of its own import slots once it runs, for the
   test of `tarnwick-cli changes` against a live process: linked at 0x400000, it writes a
   jump to replacement() over the start of hooked_function(), points its import slot of
   GetTickCount at replacement_import(), then signals the event named on its command line
   and waits to be ended (at most a minute). Both functions are exported, so that the
   comparison names them. */
#include <windows.h>
#include <string.h>

__declspec(dllexport) __attribute__((noipa)) int replacement(int x) {
  return x * 3 + 1;
}

__declspec(dllexport) __attribute__((noipa)) int hooked_function(int x) {
  return x * 7 + GetCurrentProcessId();
}

__declspec(dllexport) __attribute__((noipa)) DWORD WINAPI replacement_import(void) {
  return 42;
}

/* Writes `size` bytes at `where`, making the page writable for the time of it. */
static int Patch(void* where, const void* bytes, size_t size) {
  DWORD old = 0;
  if (!VirtualProtect(where, size, PAGE_EXECUTE_READWRITE, &old)) return 0;
  memcpy(where, bytes, size);
  VirtualProtect(where, size, old, &old);
  FlushInstructionCache(GetCurrentProcess(), where, size);
  return 1;
}

/* The import slot of `dll`!`name` in this program's import address table. */
static ULONG_PTR* ImportSlot(const char* dll, const char* name) {
  BYTE* base = (BYTE*)GetModuleHandleA(NULL);
  IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
  IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (IMAGE_IMPORT_DESCRIPTOR* d = (IMAGE_IMPORT_DESCRIPTOR*)(base + dir.VirtualAddress);
       d->Name != 0; ++d) {
    if (lstrcmpiA((const char*)(base + d->Name), dll) != 0) continue;
    IMAGE_THUNK_DATA* lookup = (IMAGE_THUNK_DATA*)(base + d->OriginalFirstThunk);
    ULONG_PTR* slots = (ULONG_PTR*)(base + d->FirstThunk);
    for (size_t i = 0; lookup[i].u1.AddressOfData != 0; ++i) {
      if (IMAGE_SNAP_BY_ORDINAL(lookup[i].u1.Ordinal)) continue;
      IMAGE_IMPORT_BY_NAME* n = (IMAGE_IMPORT_BY_NAME*)(base + lookup[i].u1.AddressOfData);
      if (strcmp((const char*)n->Name, name) == 0) return &slots[i];
    }
  }
  return NULL;
}

int main(int argc, char** argv) {
  /* JMP rel32 from hooked_function to replacement. */
  BYTE jump[5] = {0xE9};
  const LONG rel = (LONG)((ULONG_PTR)&replacement - ((ULONG_PTR)&hooked_function + 5));
  memcpy(jump + 1, &rel, 4);
  int ok = Patch((void*)&hooked_function, jump, sizeof jump);
  ULONG_PTR* slot = ImportSlot("kernel32.dll", "GetTickCount");
  const ULONG_PTR now = (ULONG_PTR)&replacement_import;
  ok = ok && slot != NULL && Patch(slot, &now, sizeof now);
  if (!ok) return 1;
  /* Keeps GetTickCount imported, and shows the hooks work. */
  if (GetTickCount() != 42 || hooked_function(1) != 4) return 2;
  if (argc > 1) {
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (ready != NULL) {
      SetEvent(ready);
      CloseHandle(ready);
    }
  }
  Sleep(60000);
  return 0;
}
