#pragma once
// The one word the client passes to the updater on its command line. The updater compares its
// first argument with it, whole and case-sensitively, and ends at once on any difference.
inline constexpr char16_t kUpdateStartToken[] = u"updatenow";
