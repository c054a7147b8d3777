#include "config/session.h"

#include <cstdint>
#include <cstring>

#include "config/setting_table.h"

Session session;

namespace {

char *session_field(const SettingDesc &d)
{
    return reinterpret_cast<char *>(&session) + d.session_offset;
}

void take_default(const SettingDesc &d)
{
    memcpy(session_field(d), setting_text(settings, d), d.field_size);
}

void take_built_in(const SettingDesc &d)
{
    if (d.kind == SettingKind::letter) {
        *session_field(d) = static_cast<char>(d.default_number);
    } else {
        int32_t value = d.default_number;
        memcpy(session_field(d), &value, sizeof value);
    }
}

template <typename Take>
void each_per_call(Take take)
{
    size_t count = 0;
    const SettingDesc *table = setting_table(&count);
    for (size_t i = 0; i < count; ++i) {
        if (table[i].per_call)
            take(table[i]);
    }
}

}  // namespace

void session_from_settings()
{
    each_per_call(take_default);
}

void session_reset()
{
    each_per_call(take_built_in);
}

void session_take_setting(const char *key)
{
    const SettingDesc *d = setting_find(key);
    if (d != nullptr && d->per_call)
        take_default(*d);
}
