#include "ui/setup.h"
#include "ui/setup_internal.h"

#include "ui/status_line.h"

void setup_redraw_status_line()
{
    status_line_update();
}

const char *setup_parity_name(char parity)
{
    switch (parity) {
    case 'N': return "None";
    case 'E': return "Even";
    case 'O': return "Odd";
    case 'M': return "Mark";
    case 'S': return "Space";
    default: return "?";
    }
}
