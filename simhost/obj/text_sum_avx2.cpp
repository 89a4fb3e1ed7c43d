// The text sum for processors with AVX2 (this file is compiled with -mavx2,
// and run only where the processor has it).
#include <immintrin.h>

#define FORM_NAME avx2Form
#define FORM_DONE() _mm256_zeroupper()
#include "simhost/obj/text_sum_form.h"
