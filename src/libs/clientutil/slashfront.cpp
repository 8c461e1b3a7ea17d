/*
 * Sorts the words of an argument list into options and at most two names, and gathers what the
 * options say in one SlashFront. slash_front_reset comes first; slash_front_walk then calls the
 * tool's handler, which uses the helpers here to read values and note flags. Errors do not stop
 * the walk: they are reported at once and left in tool_argument_error and blockingError for the
 * caller to test afterwards. The progress functions later read the display bits, stream and
 * terminator that the options left behind.
 */
#include "libs/clientutil/slashfront.h"

#include <strings.h>

// Formats with one %s or none may use this too, since printf ignores surplus arguments.
void slash_front_error(SlashFront *f, int number, const char *format, const char *a, const char *b)
{
    report_argument_error(number, format, a, b);
    tool_argument_error = 1;
    f->blockingError = true;
}

void slash_front_unrecognised(SlashFront *f, const char *arg)
{
    slash_front_error(f, 10, "Unrecognised option '%s'", arg);
}

const char *slash_front_text(SlashFront *f, SlashArgs *args, int number, const char *message)
{
    // On null the error is already reported and tool_argument_error set, so only the front's own
    // flag is left to raise.
    const char *text = slash_text_argument(args, number, message);
    if (!text)
        f->blockingError = true;
    return text;
}

void slash_front_set(const SlashFront *f, char **field, const char *text)
{
    // The old text goes before the copy is made, so text must not point into *field. The field
    // must be null or hold memory that free accepts, which binds dup as well.
    free(*field);
    *field = f->dup(text);
}

bool slash_front_is_nrb(const char *format)
{
    return strcasecmp(format, "NRB") == 0;
}

void slash_front_usage(const char *heading, std::initializer_list<SlashUsageRow> rows)
{
    // Used directly, without the fallback to stderr that show_banner has, so the stream must be
    // set before the usage is asked for.
    FILE *out = tool_message_stream;
    show_banner();
    fputs(heading, out);
    for (const SlashUsageRow &r : rows) {
        if (r.option1)
            slash_usage_pair(out, r.option1, r.text1, r.option2, r.text2);
        else
            fputs(r.text1, out);
    }
    fflush(out);
    exit(4);
}

void slash_front_reset(SlashFront *f, int argc, void (*usage)())
{
    f->display = SLASH_SHOW_PROGRESS | SLASH_SHOW_RESULTS;
    f->terminator = '\r';
    f->progress = stderr;
    if (argc < 2)
        usage();
}

// The handler shares args, so a value it takes moves the loop on: for "/PF 100" slash_take leaves
// the index on "100", and the loop's increment steps past it.
void slash_front_walk(SlashFront *f, int argc, char **argv, void (*option)(SlashArgs *args, const char *arg),
                      bool lone_dash_passed_over)
{
    SlashArgs args = {argc, argv, 1};
    for (; args.index < argc; ++args.index) {
        char *arg = argv[args.index];
        bool looksLikeOption = slash_is_option(arg);
        // A lone "/" also counts as an option to slash_is_option, so it is treated here just like
        // a lone "-".
        if (looksLikeOption && arg[1] != '\0')
            option(&args, arg);
        else if (f->positionalCount < 2)
            f->positional[f->positionalCount++] = arg;
        else if (!(looksLikeOption && lone_dash_passed_over))
            slash_front_unrecognised(f, arg);
    }
}

void slash_front_note_format(SlashFront *f, const char *format)
{
    f->format = format;
    f->formatGiven = true;
    // Tested here and in slash_front_note_nrb because the two options may come in either order;
    // whichever comes second finds the conflict.
    if (f->nrb && !slash_front_is_nrb(f->format.c_str()))
        slash_front_error(f, 5, "-b is incompatible with -f for any format other than NRB");
}

void slash_front_note_nrb(SlashFront *f)
{
    f->nrb = true;
    if (f->formatGiven && !slash_front_is_nrb(f->format.c_str()))
        slash_front_error(f, 5, "-b is incompatible with -f for any format other than NRB");
}

bool slash_front_progress_option(SlashFront *f, SlashArgs *args, const std::string &l, const char *arg,
                                 size_t max_length, int32_t *progress_interval)
{
    // Compared whole, as "PF" and "PL" start with the same letter.
    if (l == "P") {
        char *t = slash_take(args);
        if (!t) {
            slash_front_error(f, 5, "Password expected after %s", arg);
        } else if (strlen(t) > max_length) {
            slash_front_error(f, 5, "Password is too long");
        } else {
            // t points into argv itself, so the copy has to be made before the bytes are zeroed.
            f->password = t;
            f->havePassword = true;
            // The password must not stay visible in the process list.
            memset(t, 0, strlen(t));
        }
    } else if (slash_is(l, "PF", false)) {
        if (const char *t = slash_front_text(f, args, 5, "Number expected after %s"))
            *progress_interval = atoi(t);
    } else if (slash_is(l, "PL", false)) {
        f->terminator = '\n';
    } else {
        return false;
    }
    return true;
}

void slash_front_server_user(SlashFront *f, SlashArgs *args)
{
    if (slash_server_user(args, &f->server, &f->user))
        f->haveServer = f->haveUser = true;
    else
        f->blockingError = true;
}

void slash_front_results_only(SlashFront *f)
{
    // Timing survives: 7 (all three bits) becomes 6, and the default 5 becomes 4.
    f->display = (f->display & ~SLASH_SHOW_PROGRESS) | SLASH_SHOW_RESULTS;
    f->resultsOnlyGiven = true;
}

void slash_front_timing(SlashFront *f)
{
    f->display |= SLASH_SHOW_TIMING;
    f->timingGiven = true;
}

void slash_front_nrb_conflicts(std::initializer_list<SlashNrbCheck> checks)
{
    for (const SlashNrbCheck &c : checks)
        if (c.given)
            report_incompatible_with_nrb(c.option);
}

void slash_print_elapsed(FILE *out, const char *before, int32_t elapsed, const char *after)
{
    // 3725 seconds print as 01:02:05. Hours are not wrapped at a day, so 360000 seconds print as
    // 100:00:00.
    fprintf(out, "%s%02d:%02d:%02d%s", before, elapsed / 3600, elapsed / 60 % 60, elapsed % 60, after);
}

void slash_front_progress(const SlashFront *f, const char *label, int64_t count, int32_t elapsed)
{
    if (!(f->display & SLASH_SHOW_PROGRESS))
        return;
    if (f->display & SLASH_SHOW_TIMING)
        slash_print_elapsed(f->progress, "", elapsed, " ");
    fprintf(f->progress, "%s: %lld%c", label, static_cast<long long>(count), f->terminator);
    // With '\r' as terminator no newline is sent, so the line might otherwise stay in the buffer.
    fflush(f->progress);
}

void slash_front_end_progress(const SlashFront *f)
{
    // After a '\r' the cursor is still on the progress line, and the next output would overwrite
    // it.
    if (f->display & SLASH_SHOW_PROGRESS) {
        fputs("\n", f->progress);
        fflush(f->progress);
    }
}
