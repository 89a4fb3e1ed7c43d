// One form of the text sum: xxHash inlined and compiled for the processors
// of the file that includes this (text_sum_plain.cpp, text_sum_avx2.cpp),
// given as FORM_NAME; FORM_DONE() runs after each use of the sum (the AVX2
// form clears the vector registers' upper halves, which xxHash leaves in
// use: the legacy SSE code after it, the host's and the tool's, ran about
// four times as slow on this processor).
#include <new>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "simhost/obj/text_sum.h"

namespace simhost::cli::text_sum_detail {

const Form& FORM_NAME()
{
    static const Form form{
        [](const char* bytes, size_t size) -> uint64_t {
            const uint64_t sum = XXH3_64bits(bytes, size);
            FORM_DONE();
            return sum;
        },
        []() -> void* {
            XXH3_state_t* state = XXH3_createState();
            if (state == nullptr)
                throw std::bad_alloc();
            XXH3_64bits_reset(state);
            return state;
        },
        [](void* state, const char* bytes, size_t size) {
            XXH3_64bits_update(static_cast<XXH3_state_t*>(state), bytes, size);
            FORM_DONE();
        },
        [](const void* state) -> uint64_t {
            const uint64_t sum = XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state));
            FORM_DONE();
            return sum;
        },
        [](void* state) {
            XXH3_64bits_reset(static_cast<XXH3_state_t*>(state));
            FORM_DONE();
        },
        [](void* state) { XXH3_freeState(static_cast<XXH3_state_t*>(state)); },
    };
    return form;
}

}  // namespace simhost::cli::text_sum_detail
