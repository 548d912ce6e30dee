// The table of metadata fields shared by every tag format: each field's tag index, the
// display name that findings show, the formats it can occur in, the key under which its
// occurrences are collected on the record, and its kind flags.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vellicor {

struct FieldEntry {
    std::string_view displayName;
    uint64_t formatMask;        // tagType bits the field can occur in
    std::string_view fieldKey;  // empty only for the terminating entry
    uint64_t kindFlags;
};

inline constexpr uint64_t kFieldCount = 222;
inline constexpr uint64_t kFirstCustomField = 90;     // "Custom 0" .. "Custom 99"
inline constexpr uint64_t kFirstVariableField = 190;  // "Variable 0" .. "Variable 15"
inline constexpr uint64_t kFirstListField = 206;
inline constexpr uint64_t kLastListField = 220;
inline constexpr uint64_t kTerminatingField = 221;  // no name, no key: never recorded

// Joins the values of a field that holds several (and the parts of a list occurrence's
// identity in the duplicate check).
inline constexpr std::string_view kValueSeparator = "\xC2\xB7\xC2\xB7\xC2\xB7";

// All 222 entries, in tag index order.
std::span<const FieldEntry, kFieldCount> fieldTable();
// The entry of a tag index; indexes past the table give the terminating entry.
const FieldEntry& fieldEntry(uint64_t index);
// The tag index of a field key; none for an unknown key (and for the empty key).
std::optional<uint64_t> fieldIndexForKey(std::string_view key);

// Tag indexes of the named fields and list fields, each named by its field key.
namespace field {
inline constexpr uint64_t title = 0;
inline constexpr uint64_t artist = 1;
inline constexpr uint64_t albumartist = 2;
inline constexpr uint64_t album = 3;
inline constexpr uint64_t track = 4;
inline constexpr uint64_t disc = 5;
inline constexpr uint64_t year = 6;
inline constexpr uint64_t bpm = 7;
inline constexpr uint64_t grouping = 8;
inline constexpr uint64_t composer = 9;
inline constexpr uint64_t genre = 10;
inline constexpr uint64_t compilation = 11;
inline constexpr uint64_t sorttitle = 12;
inline constexpr uint64_t sortartist = 13;
inline constexpr uint64_t sortalbumartist = 14;
inline constexpr uint64_t sortalbum = 15;
inline constexpr uint64_t sortcomposer = 16;
inline constexpr uint64_t copyright = 17;
inline constexpr uint64_t encodedby = 18;
inline constexpr uint64_t encoder = 19;
inline constexpr uint64_t purchasedate = 20;
inline constexpr uint64_t subtitle = 21;
inline constexpr uint64_t settitle = 22;
inline constexpr uint64_t conductor = 23;
inline constexpr uint64_t remixer = 24;
inline constexpr uint64_t lyricist = 25;
inline constexpr uint64_t origalbum = 26;
inline constexpr uint64_t origartist = 27;
inline constexpr uint64_t origlyricist = 28;
inline constexpr uint64_t origfilename = 29;
inline constexpr uint64_t mediatype = 30;
inline constexpr uint64_t filetype = 31;
inline constexpr uint64_t mood = 32;
inline constexpr uint64_t owner = 33;
inline constexpr uint64_t publisher = 34;
inline constexpr uint64_t radiostation = 35;
inline constexpr uint64_t stationowner = 36;
inline constexpr uint64_t isrc = 37;
inline constexpr uint64_t producednotice = 38;
inline constexpr uint64_t encodingtime = 39;
inline constexpr uint64_t playlistdelay = 40;
inline constexpr uint64_t origreleasetime = 41;
inline constexpr uint64_t releasetime = 42;
inline constexpr uint64_t taggingtime = 43;
inline constexpr uint64_t involvedpeople = 44;
inline constexpr uint64_t initialkey = 45;
inline constexpr uint64_t language = 46;
inline constexpr uint64_t length = 47;
inline constexpr uint64_t musiciancredits = 48;
inline constexpr uint64_t copyrightinfourl = 49;
inline constexpr uint64_t officialaudiofileurl = 50;
inline constexpr uint64_t officialaudiosourceurl = 51;
inline constexpr uint64_t officialradiourl = 52;
inline constexpr uint64_t paymenturl = 53;
inline constexpr uint64_t publisherurl = 54;
inline constexpr uint64_t playcount = 55;
inline constexpr uint64_t pricepaid = 56;
inline constexpr uint64_t seller = 57;
inline constexpr uint64_t musiccdid = 58;
inline constexpr uint64_t reverb = 59;
inline constexpr uint64_t skipwhenshuffling = 60;
inline constexpr uint64_t starttime = 61;
inline constexpr uint64_t stoptime = 62;
inline constexpr uint64_t volume = 63;
inline constexpr uint64_t identification = 64;
inline constexpr uint64_t contentadvisory = 65;
inline constexpr uint64_t publisher2 = 66;
inline constexpr uint64_t catalog = 67;
inline constexpr uint64_t itunesaackind = 68;
inline constexpr uint64_t trackof = 69;
inline constexpr uint64_t discof = 70;
inline constexpr uint64_t hidefvideo = 71;
inline constexpr uint64_t videodesc = 72;
inline constexpr uint64_t showdesc = 73;
inline constexpr uint64_t networkname = 74;
inline constexpr uint64_t showname = 75;
inline constexpr uint64_t episodenumber = 76;
inline constexpr uint64_t seasonnumber = 77;
inline constexpr uint64_t sortshow = 78;
inline constexpr uint64_t episodeid = 79;
inline constexpr uint64_t classification = 80;
inline constexpr uint64_t podcasturl = 81;
inline constexpr uint64_t workname = 82;
inline constexpr uint64_t movementname = 83;
inline constexpr uint64_t movementnumber = 84;
inline constexpr uint64_t movementcount = 85;
inline constexpr uint64_t showworkname = 86;
inline constexpr uint64_t love = 87;
inline constexpr uint64_t rememberposition = 88;
inline constexpr uint64_t category = 89;
inline constexpr uint64_t ratinglist = 206;
inline constexpr uint64_t commentlist = 207;
inline constexpr uint64_t lyricslist = 208;
inline constexpr uint64_t termsofuselist = 209;
inline constexpr uint64_t commercialinfourl = 210;
inline constexpr uint64_t officialartisturl = 211;
inline constexpr uint64_t userdefinedlist = 212;
inline constexpr uint64_t userdefurllist = 213;
inline constexpr uint64_t priv = 214;
inline constexpr uint64_t genencapobj = 215;
inline constexpr uint64_t ufid = 216;
inline constexpr uint64_t relativevolumeadjlist = 217;
inline constexpr uint64_t equalizationlist = 218;
inline constexpr uint64_t unhandled = 219;
inline constexpr uint64_t artworklist = 220;
}  // namespace field

}  // namespace vellicor
