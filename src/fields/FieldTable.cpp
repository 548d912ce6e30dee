/*
 * Builds one table of all metadata fields, in which a field's position is its index, and answers
 * lookups by index and by key. Four groups are laid end to end: the named fields, 100 custom ones,
 * 16 variable ones and the list fields, closed by an empty terminating row. The table is built on
 * the first call to any of the three public functions and only read from then on, so their results
 * stay valid while the program runs and need no locking.
 */
#include "fields/FieldTable.h"

#include <array>
#include <string>
#include <unordered_map>

namespace vellicor {

namespace {

// A row's position is its index, and the trailing numbers only record it. Inserting or removing a
// row shifts the index of every field after it, in the later groups too. The first text is the
// display name and the third the lookup key, and they can differ widely: "Description" has the key
// "subtitle", and "Label" has "publisher", while the field shown as "Publisher" has "publisher2".
// Changing a key changes what fieldIndexForKey finds.
constexpr FieldEntry kNamedFields[] = {
    {"Title", 0x3ff, "title", 0x4},                                               // 0
    {"Artist", 0x3ff, "artist", 0x4},                                             // 1
    {"Album Artist", 0x3ff, "albumartist", 0x4},                                  // 2
    {"Album", 0x3ff, "album", 0x4},                                               // 3
    {"Track", 0x3ff, "track", 0x1},                                               // 4
    {"Disc", 0x3ff, "disc", 0x1},                                                 // 5
    {"Year", 0x3ff, "year", 0x0},                                                 // 6
    {"BPM", 0x3ff, "bpm", 0x40001},                                               // 7
    {"Grouping", 0x3ff, "grouping", 0x4},                                         // 8
    {"Composer", 0x3ff, "composer", 0x4},                                         // 9
    {"Genre", 0x3ff, "genre", 0x4},                                               // 10
    {"Part of a Compilation", 0x3ff, "compilation", 0x10001},                     // 11
    {"Sort Title", 0x3ff, "sorttitle", 0x4},                                      // 12
    {"Sort Artist", 0x3ff, "sortartist", 0x4},                                    // 13
    {"Sort Album Artist", 0x3ff, "sortalbumartist", 0x4},                         // 14
    {"Sort Album", 0x3ff, "sortalbum", 0x4},                                      // 15
    {"Sort Composer", 0x3ff, "sortcomposer", 0x4},                                // 16
    {"Copyright", 0x3ff, "copyright", 0x4},                                       // 17
    {"Encoded By", 0x3ff, "encodedby", 0x4},                                      // 18
    {"Encoder Settings", 0x3ff, "encoder", 0x4},                                  // 19
    {"Purchase Date", 0x7b, "purchasedate", 0x0},                                 // 20
    {"Description", 0x3ff, "subtitle", 0x4},                                      // 21
    {"Set Subtitle", 0x3ff, "settitle", 0x4},                                     // 22
    {"Conductor", 0x3ff, "conductor", 0x4},                                       // 23
    {"Remixer", 0x3ff, "remixer", 0x4},                                           // 24
    {"Lyricist", 0x3ff, "lyricist", 0x4},                                         // 25
    {"Original Album", 0x3ff, "origalbum", 0x4},                                  // 26
    {"Original Artist", 0x3ff, "origartist", 0x4},                                // 27
    {"Original Lyricist", 0x3ff, "origlyricist", 0x4},                            // 28
    {"Original Filename", 0x3ff, "origfilename", 0x4},                            // 29
    {"Media Type", 0x3ff, "mediatype", 0x8004},                                   // 30
    {"File Type", 0x3ff, "filetype", 0x4},                                        // 31
    {"Mood", 0x3ff, "mood", 0x4},                                                 // 32
    {"Owner", 0x3ff, "owner", 0x0},                                               // 33
    {"Label", 0x3ff, "publisher", 0x4},                                           // 34
    {"Radio Station", 0x3ff, "radiostation", 0x4},                                // 35
    {"Station Owner", 0x3ff, "stationowner", 0x4},                                // 36
    {"ISRC", 0x3ff, "isrc", 0x0},                                                 // 37
    {"Produced Notice", 0x3ff, "producednotice", 0x0},                            // 38
    {"Encoding Time", 0x3ff, "encodingtime", 0x4},                                // 39
    {"Playlist Delay", 0x7b, "playlistdelay", 0x0},                               // 40
    {"Original Release Time", 0x3ff, "origreleasetime", 0x4},                     // 41
    {"Release Time", 0x3ff, "releasetime", 0x4},                                  // 42
    {"Tagging Time", 0x3ff, "taggingtime", 0x4},                                  // 43
    {"Involved People", 0x3ff, "involvedpeople", 0x4},                            // 44
    {"Initial Key", 0x3ff, "initialkey", 0x4},                                    // 45
    {"Language", 0x3ff, "language", 0x4},                                         // 46
    {"Length", 0x3ff, "length", 0x1},                                             // 47
    {"Musician Credits", 0x3ff, "musiciancredits", 0x4},                          // 48
    {"Copyright/Legal Information Webpage", 0x3ff, "copyrightinfourl", 0x0},      // 49
    {"Official Audio File Webpage", 0x3ff, "officialaudiofileurl", 0x0},          // 50
    {"Official Audio Source Webpage", 0x3ff, "officialaudiosourceurl", 0x0},      // 51
    {"Official Internet Radio Station Webpage", 0x3ff, "officialradiourl", 0x0},  // 52
    {"Payment Webpage", 0x3ff, "paymenturl", 0x0},                                // 53
    {"Publisher's Official Webpage", 0x3ff, "publisherurl", 0x0},                 // 54
    {"Play Count", 0x7b, "playcount", 0x1},                                       // 55
    {"Price Paid", 0x7b, "pricepaid", 0x0},                                       // 56
    {"Seller", 0x7b, "seller", 0x0},                                              // 57
    {"Music CD Identifier", 0x7b, "musiccdid", 0x0},                              // 58
    {"Reverb", 0x79, "reverb", 0x0},                                              // 59
    {"Skip When Shuffling", 0x3ff, "skipwhenshuffling", 0x10001},                 // 60
    {"Start Time", 0x3ff, "starttime", 0x0},                                      // 61
    {"Stop Time", 0x3ff, "stoptime", 0x0},                                        // 62
    {"Volume Adjustment", 0x3ff, "volume", 0x3},                                  // 63
    {"Identification", 0x2, "identification", 0x0},                               // 64
    {"Content Advisory", 0x2, "contentadvisory", 0x800},                          // 65
    {"Publisher", 0x3ff, "publisher2", 0x0},                                      // 66
    {"Catalog Number", 0x3ff, "catalog", 0x0},                                    // 67
    {"AAC Kind", 0x2, "itunesaackind", 0x0},                                      // 68
    {"Track Count", 0x3ff, "trackof", 0x1},                                       // 69
    {"Disc Count", 0x3ff, "discof", 0x1},                                         // 70
    {"Video Definition", 0x2, "hidefvideo", 0x5000},                              // 71
    {"Video Description", 0x2, "videodesc", 0x4000},                              // 72
    {"Show Description", 0x2, "showdesc", 0x5000},                                // 73
    {"Network Name", 0x2, "networkname", 0x5000},                                 // 74
    {"Show Name", 0x2, "showname", 0x4000},                                       // 75
    {"Episode", 0x2, "episodenumber", 0x6001},                                    // 76
    {"Season", 0x2, "seasonnumber", 0x6001},                                      // 77
    {"Sort Show Name", 0x2, "sortshow", 0x4000},                                  // 78
    {"Episode ID", 0x2, "episodeid", 0x4000},                                     // 79
    {"Classification", 0x2, "classification", 0x5000},                            // 80
    {"Podcast URL", 0x7b, "podcasturl", 0x0},                                     // 81
    {"Work Name", 0x3ff, "workname", 0x0},                                        // 82
    {"Movement Name", 0x3ff, "movementname", 0x0},                                // 83
    {"Movement Number", 0x3ff, "movementnumber", 0x1},                            // 84
    {"Movement Count", 0x3ff, "movementcount", 0x1},                              // 85
    {"Show Work Name", 0x2, "showworkname", 0x10801},                             // 86
    {"Love", 0x3ff, "love", 0x20001},                                             // 87
    {"Remember Position", 0x2b, "rememberposition", 0x10001},                     // 88
    {"Category", 0x3ff, "category", 0x0},                                         // 89
};

// These rows follow the generated ones, so their indexes start at 206: 90 named, 100 custom and 16
// variable fields come before them. The numbers at the row ends hold only as long as those three
// counts do.
constexpr FieldEntry kListFields[] = {
    {"Rating", 0x3ff, "ratinglist", 0x301},                                    // 206
    {"Comments", 0x3ff, "commentlist", 0x300},                                 // 207
    {"Lyrics", 0x3ff, "lyricslist", 0x300},                                    // 208
    {"Terms of Use", 0x3ff, "termsofuselist", 0x100},                          // 209
    {"Commercial Information Webpage", 0x3ff, "commercialinfourl", 0x100},     // 210
    {"Official Artist/Performer Webpage", 0x3ff, "officialartisturl", 0x100},  // 211
    {"User Defined Text Info", 0x3ff, "userdefinedlist", 0x0},                 // 212
    {"User Defined URL", 0x3ff, "userdefurllist", 0x0},                        // 213
    {"Private Information", 0x79, "priv", 0x0},                                // 214
    {"General Encapsulated Object", 0x7b, "genencapobj", 0x0},                 // 215
    {"Unique File Identifier", 0x3ff, "ufid", 0x100},                          // 216
    {"Relative Volume Adjustment", 0x79, "relativevolumeadjlist", 0x0},        // 217
    {"Equalization", 0x79, "equalizationlist", 0x0},                           // 218
    {"Unhandled Items", 0x3ff, "unhandled", 0x0},                              // 219
    {"Artwork", 0x3ff, "artworklist", 0x0},                                    // 220
};

// Ties the row count to the index constants: the 90 named rows have to end exactly where the
// custom fields begin. A row added without moving the constant stops the build. Two rows that
// change places pass unnoticed, since only the count is compared.
static_assert(std::size(kNamedFields) == kFirstCustomField);
// The same for the 15 list rows, which have to fill the range from the first list field up to the
// terminating one.
static_assert(std::size(kListFields) == kTerminatingField - kFirstListField);

// Owns the generated texts together with the rows and the map that refer to them by view. A copy
// would have views into the strings of the object it was copied from, so the one instance is built
// in place and handed out by reference.
struct Table {
    // Storage for the generated names and keys. The arrays have a fixed size, so no string moves
    // after a view of it is taken; changing a string later would leave its row and its map key
    // wrong.
    std::array<std::string, 100> customNames, customKeys;
    std::array<std::string, 16> variableNames, variableKeys;
    std::array<FieldEntry, kFieldCount> entries{};
    // Keyed by views, so a lookup needs no temporary std::string. The viewed text is either a
    // literal or a string held above.
    std::unordered_map<std::string_view, uint64_t> byKey;

    Table() {
        // Runs on through all four groups, so the order of the loops below fixes every index; it
        // stands at 90, 190, 206 and 221 after them.
        uint64_t i = 0;
        for (const auto& e : kNamedFields) entries[i++] = e;
        // Each string is assigned before its row takes a view of it; the other way round, the row
        // would view the old, empty text. Custom field n gets index 90 + n, so "custom7" is 97.
        // All of these rows share the same two numeric values.
        for (size_t n = 0; n < customNames.size(); ++n) {
            customNames[n] = "Custom " + std::to_string(n);
            customKeys[n] = "custom" + std::to_string(n);
            entries[i++] = {customNames[n], 0x3ff, customKeys[n], 0};
        }
        // Name and key use different words here: the field shown as "Variable 3" has the key
        // "temporary3" and the index 190 + 3 = 193.
        for (size_t n = 0; n < variableNames.size(); ++n) {
            variableNames[n] = "Variable " + std::to_string(n);
            variableKeys[n] = "temporary" + std::to_string(n);
            entries[i++] = {variableNames[n], 0x3ff, variableKeys[n], 0};
        }
        for (const auto& e : kListFields) entries[i++] = e;
        // The terminating row, at index 221. It has no name, and fieldEntry also returns it for an
        // index outside the table.
        entries[i] = {"", 0, "", 0};
        byKey.reserve(kFieldCount);
        // Has to run last, when every row has its key. It stops before the terminating row, which
        // therefore cannot be found by key. If two rows had the same key, emplace would keep the
        // first, so the lower index would win.
        for (uint64_t k = 0; k < kTerminatingField; ++k) byKey.emplace(entries[k].fieldKey, k);
    }
};

// The first caller pays for the construction; others that arrive meanwhile wait for it to finish.
const Table& table() {
    static const Table t;  // built once, thread-safe, read-only afterwards
    return t;
}

}  // namespace

// The span has a fixed extent that counts the terminating row too, so a loop over the whole of it
// also meets that empty row at the end.
std::span<const FieldEntry, kFieldCount> fieldTable() {
    return std::span<const FieldEntry, kFieldCount>(table().entries);
}

// Accepts any index: one of kFieldCount or more gives the terminating row instead of reading past
// the array. A caller can tell by the empty name that no field was meant, and needs no range check
// of its own.
const FieldEntry& fieldEntry(uint64_t index) {
    const auto& entries = table().entries;
    return entries[index < kFieldCount ? index : kTerminatingField];
}

// Matches the exact key, with case, and not the display name: "albumartist" gives 2, but "Album
// Artist" gives nothing. Test the optional itself and not the number in it, since 0 is a real
// result, the index of "title".
std::optional<uint64_t> fieldIndexForKey(std::string_view key) {
    const auto& byKey = table().byKey;
    auto it = byKey.find(key);
    if (it == byKey.end()) return std::nullopt;
    return it->second;
}

}  // namespace vellicor
