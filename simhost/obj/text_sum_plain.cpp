// The text sum for every processor of the build's target.
#define FORM_NAME plainForm
#define FORM_DONE() ((void)0)
#include "simhost/obj/text_sum_form.h"
