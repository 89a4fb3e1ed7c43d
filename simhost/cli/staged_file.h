// An output file written under a temporary name in its own directory and
// renamed into place only once everything is written, so that a failed run
// leaves no partial file.
#pragma once

#include <string>

namespace simhost::cli {

class StagedFile {
public:
    // Creates the temporary file; throws std::runtime_error when the
    // directory cannot take it.
    explicit StagedFile(std::string finalPath);
    ~StagedFile();  // removes the temporary file unless committed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& path() const { return temporary_; }   // where to write
    const std::string& finalPath() const { return final_; }
    void commit();  // renames into place; throws std::runtime_error

private:
    std::string final_;
    std::string temporary_;
    bool        committed_ = false;
};

}  // namespace simhost::cli
