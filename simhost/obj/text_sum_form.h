// One form of the text sum: xxHash inlined and compiled for the processors
// of the file that includes this (text_sum_plain.cpp, text_sum_avx2.cpp),
// given as FORM_NAME.
#include <new>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "simhost/obj/text_sum.h"

namespace simhost::cli::text_sum_detail {

const Form& FORM_NAME()
{
    static const Form form{
        [](const char* bytes, size_t size) -> uint64_t { return XXH3_64bits(bytes, size); },
        []() -> void* {
            XXH3_state_t* state = XXH3_createState();
            if (state == nullptr)
                throw std::bad_alloc();
            XXH3_64bits_reset(state);
            return state;
        },
        [](void* state, const char* bytes, size_t size) {
            XXH3_64bits_update(static_cast<XXH3_state_t*>(state), bytes, size);
        },
        [](const void* state) -> uint64_t { return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state)); },
        [](void* state) { XXH3_64bits_reset(static_cast<XXH3_state_t*>(state)); },
        [](void* state) { XXH3_freeState(static_cast<XXH3_state_t*>(state)); },
    };
    return form;
}

}  // namespace simhost::cli::text_sum_detail
