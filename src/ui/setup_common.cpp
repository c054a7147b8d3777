#include "ui/setup.h"
#include "ui/setup_internal.h"

#include "ui/status_line.h"

void setup_redraw_status_line()
{
    status_line_update();
}
