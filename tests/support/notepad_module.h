// notepad.exe loaded with its DLLs from the Wine set (testdata/wine-i386) as a process of the
// loaded-image platform, its own module opened: the fixture of the tests that check module-wide
// searches against a real program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/module_scan.h"
#include "support/loaded_program.h"

namespace tarnwick::testing {

class Notepad : public ::testing::Test {
 protected:
  void SetUp() override {
    loaded_ = std::make_unique<LoadedProgram>();
    if (!loaded_->pid) GTEST_SKIP() << loaded_->error;
    session_ = &loaded_->session;
    std::string why;
    std::optional<analysis::ModuleSpan> m =
        analysis::OpenModule(session_->modules, session_->target, "notepad", why);
    ASSERT_TRUE(m) << why;
    notepad_ = *m;
  }

  // The bytes of [start, start + size).
  std::vector<uint8_t> Read(uint32_t start, uint32_t size) const {
    std::vector<uint8_t> b(size);
    EXPECT_TRUE(session_->target.ReadMemory(start, b));
    return b;
  }

  std::unique_ptr<LoadedProgram> loaded_;
  process::TargetSession* session_ = nullptr;
  analysis::ModuleSpan notepad_;
};

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace tarnwick::testing
