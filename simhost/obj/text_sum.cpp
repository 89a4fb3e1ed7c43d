// The text sum, in the fastest form the processor runs.
#include "simhost/obj/text_sum.h"

namespace simhost::cli {

namespace {

using text_sum_detail::Form;

const Form& form()
{
    // Chosen on the first call and kept from then on: a stream's state is made by one form's
    // start() and must go to that same form's other functions.
    static const Form& chosen = [] () -> const Form& {
#if defined(__x86_64__) || defined(__i386__)
        if (__builtin_cpu_supports("avx2"))
            return text_sum_detail::avx2Form();
#endif
        return text_sum_detail::plainForm();
    }();
    return chosen;
}

}  // namespace

uint64_t textSum(std::string_view bytes)
{
    return form().whole(bytes.data(), bytes.size());
}

TextSumStream::TextSumStream() : state_(form().start()) {}

TextSumStream::~TextSumStream()
{
    form().end(state_);
}

void TextSumStream::add(std::string_view bytes)
{
    form().add(state_, bytes.data(), bytes.size());
}

uint64_t TextSumStream::value() const
{
    return form().value(state_);
}

// The state is reset in place, so one stream can sum piece after piece without being made anew.
void TextSumStream::restart()
{
    form().restart(state_);
}

}  // namespace simhost::cli
