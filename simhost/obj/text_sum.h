// A fast checksum of text (xxHash's XXH3, 64 bits), of a stretch whole or
// added up in parts: the same value either way, on any processor. Where the
// processor has AVX2, the AVX2 form of the same sum, about three times as
// fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace simhost::cli {

uint64_t textSum(std::string_view bytes);

// The sum of bytes given in parts.
class TextSumStream {
public:
    TextSumStream();
    ~TextSumStream();
    TextSumStream(const TextSumStream&) = delete;
    TextSumStream& operator=(const TextSumStream&) = delete;

    void     add(std::string_view bytes);
    uint64_t value() const;  // of every part added since the start
    void     restart();

private:
    void* state_;
};

// The sum's forms, each in a file compiled for its processors
// (text_sum_form.h); internal to this pair of files.
namespace text_sum_detail {
struct Form {
    uint64_t (*whole)(const char* bytes, size_t size);
    void* (*start)();
    void (*add)(void* state, const char* bytes, size_t size);
    uint64_t (*value)(const void* state);
    void (*restart)(void* state);
    void (*end)(void* state);
};
const Form& plainForm();
const Form& avx2Form();
}  // namespace text_sum_detail

}  // namespace simhost::cli
