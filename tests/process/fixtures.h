// Test fixtures built with the i686 mingw compiler from tests/data/process/fixtures, once per
// test program, into a temporary folder removed at exit. Tests skip when the compiler is
// missing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Builds the fixtures on the first call to Dir; one static instance per program, and its
// destructor deletes the folder at exit.
class Fixtures {
 public:
  // The folder holding fixexe.exe, fixlib.dll and fixtwo.dll, or nullopt when they could not
  // be built.
  static const std::optional<std::filesystem::path>& Dir() {
    // A function-local static is initialized once, even across threads, and destroyed at program
    // exit.
    static Fixtures f;
    return f.dir_;
  }

  // Returns the whole file; an unopenable file gives an empty vector.
  static std::vector<uint8_t> Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  }
  static void Write(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

 private:
  Fixtures() {
    namespace fs = std::filesystem;
    // A nonzero exit from the probe leaves dir_ as nullopt, so tests skip.
    if (std::system("i686-w64-mingw32-gcc --version >/dev/null 2>&1") != 0) return;
    std::string tmpl = (fs::temp_directory_path() / "tarnwick-fixtures-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; on failure made_ stays empty and nothing is removed
    // later.
    if (mkdtemp(tmpl.data()) == nullptr) return;
    // Set before the build runs, so the folder is removed even when the build fails.
    made_ = tmpl;
    const std::string src = std::string(TARNWICK_TEST_DATA) + "/process/fixtures";
    const std::string cc =
        "i686-w64-mingw32-gcc -nostdlib -O1 -fno-asynchronous-unwind-tables -L. ";
    // Import libraries come first from the .def files, so fixlib and fixtwo can link against each
    // other with neither DLL built yet; both ask for base 0x10000000, so the loader must move one.
    const std::string script =
        "cd '" + tmpl + "' && S='" + src +
        "' && "
        "i686-w64-mingw32-dlltool -d $S/fixlib_imports.def -l libfixlib.a && "
        "i686-w64-mingw32-dlltool -d $S/fixtwo.def -l libfixtwo.a && "
        "i686-w64-mingw32-dlltool -d $S/missing.def -l libmissing.a && " +
        cc +
        "-shared -o fixlib.dll $S/fixlib.c $S/fixlib.def -Wl,--entry,_DllEntry "
        "-Wl,--image-base,0x10000000 -lfixtwo && " +
        cc +
        "-shared -o fixtwo.dll $S/fixtwo.c $S/fixtwo.def -Wl,--entry,_DllEntry "
        "-Wl,--image-base,0x10000000 -lfixlib && " +
        cc +
        "-o fixexe.exe $S/fixexe.c -Wl,--entry,_start -Wl,--image-base,0x400000 "
        "-lfixlib -lmissing";
    // The && chain means dir_ is set only if every step exited with 0.
    if (std::system(script.c_str()) == 0) dir_ = made_;
  }
  ~Fixtures() {
    std::error_code ec;
    if (!made_.empty()) std::filesystem::remove_all(made_, ec);
  }

  // The folder to delete, whether or not the build worked.
  std::filesystem::path made_;
  // The folder handed to tests, set only after a full build.
  std::optional<std::filesystem::path> dir_;
};

}  // namespace tarnwick::testing
