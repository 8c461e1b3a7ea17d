// Function keys 0 to 9: whole commands recalled with "$f" followed by the
// key's digit. The profile's "[submit]" section may preload them line by
// line (f11, f12, ... for key 1; f01, f02, ... for key 0).
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/qvsubmit/submit.h"

int set_function_key(int k, const char *text)
{
    if (k < 0 || k > SUBMIT_FUNCTION_KEYS)
        return -1;
    k %= SUBMIT_FUNCTION_KEYS;
    char *copy = strdup(text ? text : "");
    if (!copy)
        return -1;
    free(submit.function_keys[k]);
    submit.function_keys[k] = copy;
    return 0;
}

const char *get_function_key(int k)
{
    if (k < 0 || k > SUBMIT_FUNCTION_KEYS)
        return nullptr;
    const char *text = submit.function_keys[k % SUBMIT_FUNCTION_KEYS];
    return text ? text : "";
}

void clear_function_keys(void)
{
    for (char *&key : submit.function_keys) {
        free(key);
        key = nullptr;
    }
}

namespace {

// Joins the profile lines of key k; false when the profile has none.
bool load_function_key(int k, std::string *text)
{
    std::string joined;
    char name[8];
    bool any = false;
    for (char line = '1';; ++line) {
        snprintf(name, sizeof name, "f%d%c", k % SUBMIT_FUNCTION_KEYS, line);
        char *value = profile_get("submit", name, nullptr, "nrv.ini");
        if (!value)
            break;
        joined += value;
        free(value);
        any = true;
        if (line == '~')
            break;
    }
    if (!any)
        return false;
    if (!joined.empty() && joined.back() == '\n')
        joined.pop_back();
    *text = joined;
    return true;
}

}  // namespace

void load_function_keys(void)
{
    // Keys 1 to 9, then key 0 under the number 10.
    for (int k = 1; k <= SUBMIT_FUNCTION_KEYS; ++k) {
        std::string text;
        if (load_function_key(k, &text))
            set_function_key(k, text.c_str());
    }
}
