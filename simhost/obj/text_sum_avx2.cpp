// The text sum for processors with AVX2 (this file is compiled with -mavx2,
// and run only where the processor has it).
#define FORM_NAME avx2Form
#include "simhost/obj/text_sum_form.h"
