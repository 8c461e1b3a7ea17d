// Column type names, one-line column descriptors and time-stamped file names.
#include "libs/clientutil/utiltext.h"
#include "libs/clientutil/utilvalue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// One accepted spelling of a column type and the code it stands for. Several names may share a
// code.
struct TypeName {
    const char *name;
    int code;
};

// Lookups by name and by code both take the first match, so the order
// decides which synonym is written out.
constexpr TypeName kTypeNames[] = {
    {"int1", 0},   {"int2", 1},      {"int4", 2},       {"int8", 3},         {"int", 2},
    {"bigint", 3}, {"real", 4},      {"float", 5},      {"double", 5},       {"decimal", 7},
    {"date", 9},   {"time", 10},     {"timestamp", 11}, {"interval_ym", 13}, {"interval_dt", 14},
    {"string", 6}, {"string32", 16}, {"string16", 17},  {"binary", 20},
};

// Scans kTypeNames from the top, so code 2 comes out as int4 rather than int, and 5 as float
// rather than double. A code without an entry, such as 8, gives null.
const char *type_name_of(int code)
{
    for (const auto &t : kTypeNames)
        if (t.code == code)
            return t.name;
    return nullptr;
}

constexpr const char *kBadFilename = "Bad filename.\n";
constexpr int kMaxNameParts = 999;

// 'd' stands for a decimal digit; every other pattern character for itself.
bool fits_shape(const char *part, const char *shape)
{
    // A part shorter than the shape fails at its own terminator, which is neither a digit nor a
    // pattern character, so the loop does not read beyond it.
    for (; *shape; ++part, ++shape) {
        if (*shape == 'd' ? !(*part >= '0' && *part <= '9') : *part != *shape)
            return false;
    }
    return *part == '\0';
}

} // namespace

// Accepts a type code as a number or a type name in either case, and returns -1 for null or
// unknown text. A number from 0 to 20 is returned even when kTypeNames has no name for it; a
// larger one falls through to the names and ends as -1.
int type_code_from_name(const char *text)
{
    if (!text)
        return -1;
    if (is_int_text(text)) {
        const char *p = text;
        while (is_blank_char(static_cast<unsigned char>(*p)))
            ++p;
        // The hexadecimal form that is_int_text accepts is read as such.
        const long number = p[0] == '0' && p[1] == 'x' ? strtol(p + 2, nullptr, 16) : atoi(p);
        if (number >= 0 && number <= 20)
            return static_cast<int>(number);
    }
    for (const auto &t : kTypeNames)
        if (strcasecmp(t.name, text) == 0)
            return t.code;
    return -1;
}

// Writes number, name, type, nullability and then whatever sizes the type needs, separated by
// colons. Column 3 named price, type 2, nullable, length 9 and scale 2 becomes
// "3:price:decimal:1:9:2", because an integer type with a length is written as decimal. A negative
// number leaves the first field empty. The caller owns the result, which is null for a code
// without a name.
char *column_desc_text(const ColumnDesc *column)
{
    int code = column->type;
    if (code <= 3 && column->length > 0)
        code = 7;
    // This lookup comes before number is allocated, so the early return has nothing to release.
    const char *type_name = type_name_of(code);
    if (!type_name)
        return nullptr;
    char *number = column->number < 0 ? str_dup("") : str_format_alloc("%i", column->number);
    const char *name = column->name ? column->name : "";
    const int nullable = column->nullable ? 1 : 0;
    char *text = nullptr;
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
        text = str_format_alloc("%s:%s:%s:%i", number, name, type_name, nullable);
        break;
    case 6:
    case 16:
    case 17:
        text = str_format_alloc("%s:%s:%s:%i:%i:%i", number, name, type_name, nullable, column->length,
                                column->string_attr);
        break;
    case 7:
        text = str_format_alloc("%s:%s:%s:%i:%i:%i", number, name, type_name, nullable, column->length, column->scale);
        break;
    case 10:
    case 11:
    case 13:
    case 14:
    case 20:
        text = str_format_alloc("%s:%s:%s:%i:%i", number, name, type_name, nullable, column->length);
        break;
    // Each code in kTypeNames has a case above; a type added there without one would end here and
    // give null.
    default:
        break;
    }
    safe_free(number);
    return text;
}

// Takes the part that ends at or before *position, walking towards the start, and leaves *position
// on the underscore or dot in front of it, or at -1. On null *position is unchanged, which lets
// try_split_stamped_name see what stopped the walk. The caller frees the part.
char *name_part_before(const char *name, int *position)
{
    int p = *position;
    while (p >= 0 && name[p] == '_')
        --p;
    if (p < 1 || name[p] == '.')
        return nullptr;
    const int end = p;
    while (p >= 0 && name[p] != '_' && name[p] != '.')
        --p;
    *position = p;
    return str_ndup(name + p + 1, end - p);
}

int name_part_kind(const char *part)
{
    const size_t n = strlen(part);
    if (n == 0)
        return -1;
    // Digits alone count as text (1) only when there are more than ten; otherwise just lengths 4
    // and 2 have a kind. The -1 for other lengths occurs in no pattern, so such a part makes the
    // whole name fail.
    if (strspn(part, "0123456789") == n) {
        if (n > 10)
            return 1;
        return n == 4 ? 4 : n == 2 ? 5 : -1;
    }
    if (fits_shape(part, "dd:dd:dd"))
        return 3;
    if (fits_shape(part, "dd-dd"))
        return 6;
    if (fits_shape(part, "dddd-dd-dd"))
        return 7;
    if (fits_shape(part, "dd-dd-dddd"))
        return 8;
    return 1;
}

int name_kinds_match(const int *kinds, int count)
{
    // Kinds are listed from the end of the name backwards, the order in which the parts are
    // collected.
    static const std::vector<int> kPatterns[] = {
        {1, 3, 6}, {1, 3, 7, 1}, {1, 8}, {1, 7, 1}, {4, 3, 5, 1, 1},
    };
    for (const auto &pattern : kPatterns) {
        // The sizes are compared first so that std::equal does not read past count entries.
        if (static_cast<int>(pattern.size()) == count && std::equal(pattern.begin(), pattern.end(), kinds))
            return 1;
    }
    return 0;
}

// Splits at the last dot when the parts after it match a pattern. In
// "x.abc_2024-01-05_12:30:00_t1" the kinds are 1, 3, 7, 1, so prefix is "x" and suffix the rest.
// Returns 1 on a match, 0 for an ordinary name and -1 for too many parts; prefix and suffix are
// written only on 1.
int try_split_stamped_name(const char *name, char **prefix, char **suffix, const char **error)
{
    if (!name)
        return 0;
    std::vector<int> kinds;
    int position = static_cast<int>(strlen(name)) - 1;
    while (char *part = name_part_before(name, &position)) {
        kinds.push_back(name_part_kind(part));
        safe_free(part);
        if (static_cast<int>(kinds.size()) > kMaxNameParts) {
            if (error)
                *error = kBadFilename;
            return -1;
        }
    }
    // A name without a dot or underscore leaves position at -1, so that test has to come before
    // the indexing.
    if (position < 0 || name[position] != '.' || !name_kinds_match(kinds.data(), static_cast<int>(kinds.size())))
        return 0;
    if (prefix)
        *prefix = str_ndup(name, position);
    if (suffix)
        *suffix = str_dup(name + position + 1);
    return 1;
}

int split_stamped_name(const char *name, char **prefix, char **suffix)
{
    const char *error = nullptr;
    const int result = try_split_stamped_name(name, prefix, suffix, &error);
    if (result < 0)
        fatal_exit("%s", error);
    return result;
}
