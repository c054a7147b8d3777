#include "dialdir/last_dial_list.h"

LastDialList last_dial_list;

void last_dial_list_clear()
{
    last_dial_list.count = 0;
}
