// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellicor::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes a file (creating its folders) and returns its full path.
    std::string write(const std::string& relative, const std::vector<uint8_t>& bytes = {}) const;
    std::string write(const std::string& relative, const std::string& text) const;
    std::string mkdir(const std::string& relative) const;

  private:
    std::string path_;
};

std::string readFile(const std::string& path);
std::vector<uint8_t> readBytes(const std::string& path);

}  // namespace vellicor::test
