// The text sum for every processor of the build's target.
#define FORM_NAME plainForm
#include "simhost/obj/text_sum_form.h"
