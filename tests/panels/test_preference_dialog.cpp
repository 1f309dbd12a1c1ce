#include "tests/panels/panel_support.h"
