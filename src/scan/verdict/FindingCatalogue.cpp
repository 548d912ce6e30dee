/*
 * Holds a table that pairs a log type and a text pattern with a class and a sentence of advice,
 * and finds the row for a given finding. classify() looks in a per-thread memory of recent texts,
 * then asks catalogueEntryFor(), which walks the rows of the log type in table order and returns
 * the first that matchesPattern() accepts. A text without a row is classed by its log type alone.
 * The filled table, the index built over it and the set of system messages are made on first use
 * and never change afterwards, so pointers to rows stay valid.
 */
#include "scan/verdict/FindingCatalogue.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scan/Dispatch.h"

namespace vellicor {

namespace {

// These short names fill the class column of the table, and byTypeAlone() uses them again for
// texts without a row. D stands in rows whose file is cut short, changed or cannot be decoded,
// typically with the RESTORE advice.
constexpr FindingClass D = FindingClass::kDamaged;
// W has a single row, the MP3 that carries an MPEG-4 extension, and is the fallback for
// kRenameMP3. The class does not follow from the type, though: the other kRenameMP3 row, "Missing
// ftyp atom", is D.
constexpr FindingClass W = FindingClass::kWrongName;
// S covers structure that breaks the rules while the audio may still play: tags that overflow,
// sizes that disagree, stray bytes after the last frame. byTypeAlone() also gives it to a type it
// does not name, so an unforeseen finding is called neither damage nor cosmetic.
constexpr FindingClass S = FindingClass::kSuspect;
// N says that something was not checked, not that the file is bad, as for a fragmented MPEG-4
// file. The rows that end in `true` are all N rows, and all concern opening, querying or closing
// the file itself; classify() hands that value on as the third member of its result.
constexpr FindingClass N = FindingClass::kNotChecked;
// C is for faults in tags that leave the audio alone, such as a missing description or extra NUL
// bytes. Its rows advise correcting the tag or doing nothing, so RESTORE does not belong in a row
// of this class.
constexpr FindingClass C = FindingClass::kCosmetic;
// P concerns what the tags reveal, not whether they are well formed. Its two rows answer the texts
// that Tag::addPrivacyFindings() logs. The patterns hold no star, so the two places must agree
// letter for letter, or the finding falls back to byTypeAlone().
constexpr FindingClass P = FindingClass::kPrivacy;

// The pattern of the File finding that carries the system's own reason for a failed open
// ("Permission denied"): matched against the system's messages, not as a pattern.
constexpr std::string_view kSystemReason = "<the system's reason, e.g. Permission denied>";

// Stands for the finding of an extension the dispatch table does not know ("File must be
// aif, ..."), which lists the table's extensions: the entry takes its pattern from the
// table when the catalogue is first used.
constexpr std::string_view kUnknownExtension = "<the extensions of the dispatch table>";

// Sentences shared by many entries.
#define RESTORE(what) what " Restore the file from a backup, or rip or download it again."
// Both macros rely on the compiler joining adjacent string literals, so the argument must be a
// literal or a run of them, and the result remains a constant that a constexpr row can hold. The
// space that opens the added text separates the two sentences: an argument ends with its full stop
// and no blank. RETAG suits rows where a tag is at fault, RESTORE those where the file itself is.
#define RETAG(what) what " Save the tags again with a tagger, or remove the damaged tag."

// Grouped as the analysers are; within a group, in the order the checks run.
constexpr CatalogueEntry kEntries[] = {
    // --- Any file: opening, reading, dispatch ---
    {kFile, kSystemReason, N,
     "The file could not be opened, for the reason given. Check its permissions and the disk, "
     "then scan again.",
     true},
    {kFile, "Unknown error opening file", N,
     "The file could not be opened. Check its permissions and the disk, then scan again.", true},
    {kFile, "The item is not a regular file", N,
     "The name is that of a device, pipe or socket, not of a file: nothing was checked.", true},
    {kFile, "The item is a folder", N,
     "A folder carries an audio file's extension: nothing was checked. Rename the folder if "
     "this is a mistake.",
     true},
    {kFile, "Cannot create URL to file", N,
     "The file's name cannot be opened (it is empty or holds a NUL byte): nothing was checked.",
     true},
    {kFile, "Cannot query file info", N,
     "The file's attributes could not be read; the disk or network share may have failed. "
     "Check it and scan again.",
     true},
    {kFile, "Error closing the file", N,
     "The file could not be closed after reading; the disk or network share may have failed. "
     "Check it and scan again.",
     true},
    {kFile, "Read error", D,
     RESTORE("Part of the file could not be read: it ends before the data its structure "
             "announces (it was cut short), or the disk failed.")},
    {kContainer, kUnknownExtension, N,
     "The extension is none the scanner analyses: nothing was checked."},

    // --- ID3v2 tags (MP3, WAV, AIFF, DSF, DFF, Monkey's Audio) ---
    {kFatal, "Invalid file size", D,
     RESTORE("The file is too small to hold any audio (empty or cut short).")},
    {kFraming, "Invalid ID3 version 2.* footer tag", S,
     RETAG("An ID3v2 footer names a version that has no footers.")},
    {kFraming, "Invalid ID3 version 2.*", S,
     RETAG("The ID3v2 tag header names a version that does not exist: players ignore the "
           "tag, and some play its bytes as noise.")},
    {kTagFinding, "Non standard ID3 version 2.1", C,
     "The ID3v2 tag says version 2.1, which was never published. Save the tags again with a "
     "tagger."},
    {kFraming, "Required ID3 footer flag not set in version 2.4", S,
     RETAG("An ID3v2.4 tag found from its footer does not say it has one.")},
    {kFraming, "Compression not supported in ID3 version 2.2", N,
     "The ID3v2.2 tag is compressed, which no player reads: its frames were not checked. "
     "Save the tags again with a tagger."},
    {kFraming, "Invalid flag bits in ID3 header", S,
     RETAG("The ID3v2 tag header sets flags its version does not define.")},
    {kTagFinding, "Experimental bit is set in the tag header", C,
     "The ID3v2 tag is marked experimental. Save the tags again with a tagger."},
    {kFraming, "Invalid ID3 tag size of 0", S, RETAG("The ID3v2 tag header gives a size of 0.")},
    {kFraming, "Invalid size for ID3 footer tag", S,
     RETAG("An ID3v2 footer gives a size that does not fit the file.")},
    {kFraming, "ID3 tag overflows the file", D,
     RESTORE("The ID3v2 tag is larger than the file: the file was cut short, or the tag's "
             "size is wrong and players find no audio.")},
    {kFraming, "Invalid extended header size", S,
     RETAG("The ID3v2 extended header gives an impossible size.")},
    {kFraming, "Frame overrun", S, RETAG("An ID3v2 frame reaches past the end of its tag.")},
    {kFraming, "The ID3 tag overflows into the audio stream", S,
     RETAG("The ID3v2 tag's frames run into the audio that follows: players may skip the "
           "start of the audio.")},
    {kFraming, "Invalid frame size", S, RETAG("An ID3v2 frame gives an impossible size.")},
    {kFraming, "Invalid frame", S,
     RETAG("The ID3v2 tag holds bytes that are no frame: the frames after them are lost.")},
    {kFraming, "Invalid frame. Previous frame at *", S,
     RETAG("The ID3v2 tag holds bytes that are no frame after the frame named: the frames "
           "after them are lost.")},
    {kFraming, "ID3 '*' frame: Invalid ID3 frame type", S,
     RETAG("An ID3v2 frame's identifier holds characters identifiers cannot hold.")},
    {kFraming, "ID3 '*' frame: Dropped ID3 v2.2 frame", C,
     "An ID3v2.2 frame that later versions dropped; players ignore it. Nothing is needed, or "
     "convert the tag with a tagger."},
    {kFraming, "ID3 '*' frame: Dropped ID3 v2.3 frame", C,
     "An ID3v2.3 frame that ID3v2.4 dropped; players ignore it. Nothing is needed, or convert "
     "the tag with a tagger."},
    {kFraming, "ID3 '*' frame: Insufficient data for ID3 frame", S,
     RETAG("An ID3v2 frame is too short to hold its own fields.")},
    {kFraming, "ID3 '*' frame: text string not properly terminated", C,
     "A text in an ID3v2 frame lacks its closing NUL; most players cope. Retag with a tagger "
     "if a player shows the text wrongly."},
    {kFraming, "ID3 '*' frame: text string overflows frame", S,
     RETAG("A text in an ID3v2 frame reaches past the frame's end.")},
    {kFraming, "ID3 '*' frame: Malformed text string", C,
     "A text in an ID3v2 frame cannot be decoded in its declared encoding. Correct it with a "
     "tagger."},
    {kFraming, "ID3 '*' frame: text string contains redundant trailing nil(s)", C,
     "A text in an ID3v2 frame ends with extra NUL bytes, as many taggers write it; players "
     "ignore them. Nothing is needed."},
    {kFraming, "ID3 '*' frame: text string contains redundant nil(s)", C,
     "A text in an ID3v2 frame holds extra NUL bytes; players may cut the text there. Correct "
     "it with a tagger."},
    {kFraming, "ID3 '*' frame: frame is compressed or encrypted", N,
     "The ID3v2 frame is compressed or encrypted, so its contents were not checked. Nothing "
     "is needed."},
    {kFraming, "ID3 '*' frame: missing Description field", C,
     "An ID3v2 frame lacks its description. Correct it with a tagger."},
    {kFraming, "ID3 '*' frame: missing description field", C,
     "An ID3v2 frame lacks its description. Correct it with a tagger."},
    {kFraming, "ID3 '*' frame: insufficient data for frame", S,
     RETAG("An ID3v2 frame is too short to hold its own fields.")},
    {kFraming, "ID3 '*' frame: missing price field", C,
     "An ownership frame lacks its price. Correct it with a tagger."},
    {kFraming, "ID3 '*' frame: frame overflows", S,
     RETAG("An ID3v2 frame's fields reach past its end.")},
    {kFraming, "ID3 '*' frame: empty purchase date field", C,
     "An ownership frame's purchase date is empty. Correct it with a tagger."},
    {kFraming, "ID3 '*' frame: invalid purchase date field", C,
     "An ownership frame's purchase date is not a date. Correct it with a tagger."},
    {kFraming, "ID3 '*' frame: missing mime type field", C,
     "An embedded-object frame lacks its MIME type. Correct it with a tagger."},
    {kFraming, "ID3 '*' frame: missing filename field", C,
     "An embedded-object frame lacks its file name. Correct it with a tagger."},
    {kFraming, "ID3 '*' frame: artwork frame overflows", S,
     RETAG("An artwork frame's fields reach past its end.")},
    {kFraming, "ID3 '*' frame: cannot extract mime type in artwork", C,
     "An artwork frame's image type cannot be read; players may not show the cover. Embed "
     "the cover again with a tagger."},
    {kFraming, "ID3 '*' frame: artwork contains external --> reference", C,
     "An artwork frame points to an image elsewhere instead of holding one; few players "
     "follow it. Embed the cover with a tagger."},
    {kFraming, "ID3 '*' frame: artwork overflows frame", S,
     RETAG("An artwork frame's picture reaches past the frame's end.")},
    {kFraming, "ID3 '*' frame: artwork contains an invalid picture code", C,
     "An artwork frame's picture type is undefined. Correct it with a tagger."},
    {kFraming, "ID3 '*' frame: artwork missing description field", C,
     "An artwork frame lacks its description. Correct it with a tagger."},
    {kFraming, "ID3 '*' frame: artwork mime type entered as image/jpg (should be image/jpeg)", C,
     "An artwork frame names its type image/jpg; some players want image/jpeg. Correct it "
     "with a tagger."},
    {kFraming, "ID3 '*' frame: artwork mime type incorrect for jpeg data", C,
     "An artwork frame's declared image type does not match its JPEG picture. Correct it "
     "with a tagger."},
    {kFraming, "ID3 '*' frame: artwork mime type incorrect for png data", C,
     "An artwork frame's declared image type does not match its PNG picture. Correct it with "
     "a tagger."},
    {kFraming, "ID3 '*' frame: artwork not jpeg or png", C,
     "The artwork is neither JPEG nor PNG; some players show only these. Embed a JPEG or PNG "
     "cover with a tagger."},

    // --- MP3 and MP2 ---
    {kContainer, "ID3 v1.0 tag present", C,
     "The file ends with an old ID3v1.0 tag, beside any newer one. Nothing is needed, or "
     "remove it with a tagger."},
    {kContainer, "APE tag present", C,
     "The MP3 file holds an APE tag, which few MP3 players read. Nothing is needed, or remove "
     "it with a tagger."},
    {kFatal, "Overlapping multiple tags", S,
     RETAG("Two tags at the end of the file overlap each other.")},
    {kContainer, "Has multiple ID3v2.x tags", S,
     RETAG("The file holds more than one ID3v2 tag; players read only one of them.")},
    {kContainer, "The ID3 tag is a footer tag", S,
     "The ID3v2 tag is found only from a footer at the end of the file, which many players do "
     "not read. Save the tags again with a tagger."},
    {kContainer, "* bytes of garbage data before the actual start of the audio stream", S,
     "Bytes that are no audio lie between the tag and the first audio frame; players skip "
     "them. Nothing is needed, or rewrite the tag with a tagger."},
    {kContainer, "No audio data located", D, RESTORE("No MPEG audio frame was found in the file.")},

    // --- MPEG-4 (M4A, M4B, MP4, M4V) ---
    {kRenameMP3,
     "The file starts with an ID3 marker. More than likely the file is an mp3 file.  Try "
     "changing the filename extension to .mp3",
     W,
     "The file is an MP3 named as MPEG-4: players that go by the extension fail. Rename it "
     "with the extension .mp3."},
    {kRenameMP3, "Missing ftyp atom", D,
     RESTORE("The file does not begin as an MPEG-4 file does (no 'ftyp' atom): it is "
             "damaged, or another kind of file with an MPEG-4 extension.")},
    {kContainer, "'*-*' atom overflows. size=*, next offset=*, container end=*", S,
     "An atom reaches past the end of the atom that holds it; what follows it in that "
     "container was not read. Save the file again with a tagger, or restore it if it does "
     "not play."},
    {kContainer, "'*' Atom overflows container", S,
     "An atom's contents stop short of an atom header; what follows was not read. Save the "
     "file again with a tagger, or restore it if it does not play."},
    {kContainer, "Atom too small", S,
     "An atom gives a size smaller than its own header; the atoms after it were not read. "
     "Restore the file if it does not play."},
    {kContainer, "'rtng' atom has invalid length", C,
     "The rating atom has the length an old tagger wrote. Nothing is needed."},
    {kContainer, "'*' overflows file size (truncated)", D,
     RESTORE("The file ends inside an atom: it was cut short.")},
    {kContainer, "Missing 'data' atom", C,
     "A metadata item holds no value. Correct the tags with a tagger."},
    {kContainer, "Insufficient data in 'data' atom", S,
     RETAG("A metadata item's value is shorter than its header says.")},
    {kContainer, "'*' atom has too many children", C,
     "A metadata item holds more than one value where one is expected. Correct the tags with "
     "a tagger."},
    {kContainer, "'*' atom has invalid 'data' qualifier", C,
     "A metadata item's value has the wrong data type for the item. Correct the tags with a "
     "tagger."},
    {kContainer, "'*' atom 'data' contents cannot be converted to UTF8", C,
     "A metadata item's text is not valid UTF-8. Correct the tags with a tagger."},
    {kContainer, "'*' atom has invalid number of children", C,
     "A metadata item has the wrong number of values. Correct the tags with a tagger."},
    {kContainer, "Invalid qualifier for 'stik' atom", C,
     "The media-kind item has the wrong data type. Correct the tags with a tagger."},
    {kContainer, "'*' item missing 'data' atom", C,
     "A metadata item holds no value. Correct the tags with a tagger."},
    {kContainer, "Insufficient data in 'covr' atom item", S,
     RETAG("A cover-art item is shorter than its header says.")},
    {kContainer, "----* has format errors", C,
     "A free-form metadata item lacks its name, its namespace or its value. Correct the tags "
     "with a tagger."},
    {kContainer, "----* has multiple data atoms", C,
     "A free-form metadata item holds more than one value. Correct the tags with a tagger, or "
     "allow it with MPEG4_MulData."},
    {kFatal, "File contains at least one unsupported moof atom.", N,
     "The file is fragmented MPEG-4 (movie fragments), which the scanner does not analyse. "
     "Nothing is needed."},
    {kFatal, "file is missing moov atom", D,
     RESTORE("The file has no movie header ('moov'): players cannot find its audio.")},
    {kContainer, "file is missing mdat atom. (No audio)", D,
     RESTORE("The file holds no media data ('mdat'): there is no audio to play.")},
    {kFatal, "No audio track located", D, RESTORE("The movie header holds no audio track.")},
    {kFatal, "Insufficient data to represent audio format", D,
     RESTORE("The audio track's format description is cut short.")},
    {kFatal, "Missing trak-mdia atom", D, RESTORE("A track has no media description.")},
    {kFatal, "Missing trak-mdia-hdlr atom", D, RESTORE("A track does not say what it holds.")},
    {kFatal, "Invalid format or read error", D, RESTORE("A track's handler cannot be read.")},
    {kFatal, "File is missing trak-mdia-minf atom", D,
     RESTORE("A track has no media information.")},
    {kFatal, "File is missing trak-mdia-stbl atom", D,
     RESTORE("A track has no sample table: players cannot find its audio.")},
    {kFatal, "File is missing trak-mdia-stbl-(stco|co64) atom", D,
     RESTORE("A track's sample table does not say where its audio lies.")},
    {kFatal, "The file does not have an audio or video track", D,
     RESTORE("The file holds no audio or video track.")},

    // --- FLAC ---
    {kFatal, "Invalid file size for FLAC file", D,
     RESTORE("The file is too small to be a FLAC file (empty or cut short).")},
    {kContainer, "File contains an ID3 tag", S,
     "The FLAC file begins with an ID3 tag, which FLAC does not define; some players refuse "
     "the file. Remove the ID3 tag with a tagger."},
    {kFatal, "Invalid FLAC header", D, RESTORE("The file does not begin as a FLAC file does.")},
    {kFatal, "Missing StreamInfo metadatablock", D,
     RESTORE("The FLAC file lacks the stream information every decoder needs.")},
    {kFatal, "Invalid STREAMINFO - insufficient data", D,
     RESTORE("The FLAC stream information is cut short.")},
    {kContainer, "STREAMINFO frame sample rate is 0", D,
     RESTORE("The FLAC stream information gives a sample rate of 0: players cannot play it.")},
    {kFatal, "Invalid metadata block type", D,
     RESTORE("A FLAC metadata block has an undefined type: the blocks after it, and the "
             "audio, cannot be found.")},
    {kFatal, "Metadata block overflows", D,
     RESTORE("A FLAC metadata block reaches past the end of the file.")},
    {kContainer, "Invalid length for APPLICATION block", S,
     "A FLAC application block is too short for its identifier. Save the tags again with a "
     "tagger."},
    {kFraming, "Artwork block overflows", S,
     RETAG("A FLAC picture block's fields reach past its end.")},
    {kFraming, "Artwork block contains invalid picture type", C,
     "A FLAC picture block's picture type is undefined. Correct it with a tagger."},
    {kFraming, "Artwork block mime type cannot be represented as ASCII", C,
     "A FLAC picture block's MIME type is not ASCII text. Embed the cover again with a "
     "tagger."},
    {kFraming, "Artwork block mime type is an indirect reference", C,
     "A FLAC picture block points to an image elsewhere instead of holding one. Embed the "
     "cover with a tagger."},
    {kFraming, "Artwork data cannot be represented as an image", C,
     "The embedded cover is no image a player can show. Embed the cover again with a "
     "tagger."},
    {kFraming, "Artwork mime type is image/jpeg but the data does not represent a jpeg image", C,
     "The cover is declared JPEG but is another kind of image. Embed it again with a "
     "tagger."},
    {kFraming, "Artwork mime type is image/png but the data does not represent a png image", C,
     "The cover is declared PNG but is another kind of image. Embed it again with a tagger."},

    // --- Vorbis comments (FLAC, Ogg Vorbis, Opus) ---
    {kFraming, "Missing Vendor string", S,
     RETAG("The comment block is too short to hold "
           "anything.")},
    {kFraming, "The Vendor string overflows", S,
     RETAG("The comment block's vendor text reaches past its end.")},
    {kFraming, "Missing count of FLAC Comments", S,
     RETAG("The comment block ends before its count of comments.")},
    {kFraming, "FLAC Comment overflows", S,
     RETAG("A comment reaches past the end of the comment block: the comments after it are "
           "lost.")},
    {kTagFinding, "Missing = in FLAC Comment", C,
     "A comment lacks the '=' between name and value. Correct it with a tagger."},
    {kTagFinding, "FLAC Comment name contains invalid characters", C,
     "A comment's name holds characters names cannot hold. Correct it with a tagger."},
    {kTagFinding, "FLAC value for Comment '*' contains control characters", C,
     "A comment's value holds control characters, which players show as boxes or not at "
     "all. Correct it with a tagger."},

    // --- Ogg Vorbis and Opus ---
    {kFatal, "Error reading page header", D, RESTORE("An Ogg page header is cut short.")},
    {kFatal, "Invalid page marker", D,
     RESTORE("Bytes that are no Ogg page lie where a page should begin.")},
    {kFatal, "Ogg files with multiple streams not supported", N,
     "The file holds several streams one after another (chained or multiplexed), which the "
     "scanner does not analyse. Nothing is needed."},
    {kFatal, "Error reading page segment list", D,
     RESTORE("An Ogg page's segment table is cut short.")},
    {kContainer, "Page fault", D,
     RESTORE("Ogg pages are missing or out of order: players skip or stop there.")},
    {kFatal, "Read error (packet data)", D, RESTORE("An Ogg page's data is cut short.")},
    {kContainer, "CRC error", D,
     RESTORE("An Ogg page's checksum fails: its data was changed; players skip the page.")},
    {kFatal, "Missing or incomplete Ogg identification packet or non handled stream type", N,
     "The stream's first header is missing, damaged or of a codec the scanner does not "
     "analyse (FLAC in Ogg, for one). See the other findings of the file."},
    {kFatal, "Missing or incomplete Ogg comment packet", D,
     RESTORE("The stream's comment header is missing or cut short: Vorbis players refuse "
             "such a stream.")},
    {kFatal, "Error reading packet data", D, RESTORE("An Ogg header packet is cut short.")},
    {kFatal, "Insufficient data for Ogg identification packet", D,
     RESTORE("The stream's identification header is cut short.")},
    {kFatal, "Missing or unsupported Ogg identification packet", N,
     "The stream is of a codec the scanner does not analyse (FLAC in Ogg, for one), or its "
     "first header is damaged. Nothing is needed if the file plays."},
    {kFatal, "Invalid Opus identification packet alignment", S,
     "The Opus identification header does not fill its own page as Opus requires; most "
     "players cope. Re-encode or remux the file if one does not."},
    {kFatal, "Frame bit missing in Vorbis identification packet", D,
     RESTORE("The Vorbis identification header is damaged: decoders refuse the stream.")},
    {kFatal, "Invalid Opus tag packet alignment", S,
     "The Opus comment header does not begin and end with a page as Opus requires; most "
     "players cope. Save the tags again with a tagger."},
    {kFatal, "Insufficient data for comment block", D,
     RESTORE("The stream's comment header is cut short.")},
    {kFatal, "Missing Ogg comment block", D,
     RESTORE("The stream's second header is not a comment header.")},

    // --- WAV and RF64 ---
    {kFatal, "File too small for header", D,
     RESTORE("The file is too small to be a WAV file (empty or cut short).")},
    {kFatal, "Missing RIFF id", D, RESTORE("The file does not begin as a WAV file does.")},
    {kFatal, "The file is not marked as WAVE", D,
     RESTORE("The RIFF file does not say it holds WAVE audio.")},
    {kFile, "Missing ds64 chunk for WAV-RF64 file", D,
     RESTORE("The RF64 file lacks the chunk that gives its sizes.")},
    {kFile, "WAV-RF64 file only extended 'data' chunks can be processed", N,
     "The RF64 file defers the size of a chunk other than the audio, which the scanner does "
     "not analyse. Nothing is needed if the file plays."},
    {kFraming, "The file was truncated due to overflow", D,
     RESTORE("The file ends inside a chunk before the format and audio were found: it was "
             "cut short.")},
    {kFraming, "The file was truncated due to overflow. Sufficient data to recover", D,
     RESTORE("The file ends inside a chunk: it was cut short and the end of the audio is "
             "lost.")},
    {kContainer, "The * contained file size of * does not represent the adjusted file size of *", S,
     "The size the file's header gives differs from the file's size: the file was cut short "
     "or extended. Players usually cope; restore the file if its end is missing."},
    {kFraming, "Invalid chunk header", S,
     "Bytes that are no chunk header follow the chunks; what follows was not read. Restore "
     "the file if its end does not play."},
    {kFatal, "Unrecoverable chunk error:\n\n* * * *  0x* 0x* 0x* 0x*", D,
     RESTORE("A chunk reaches past the end of the file before the format and audio were "
             "found (offset, size, end, file size, identifier).")},
    {kFatal, "Invalid fmt chunk data", D,
     RESTORE("The audio format chunk is too short or damaged.")},
    {kFatal, "The file contains more than one data chunk", S,
     "The file holds two audio chunks; players play only one. Restore the file if audio is "
     "missing."},
    {kFraming, "More than one ds64 chunk", S,
     "The RF64 file holds two size chunks. Restore the file if it does not play."},
    {kFatal, "Invalid ds64 chunk data", D, RESTORE("The RF64 size chunk is too short.")},

    // --- AIFF and AIFC ---
    {kFatal, "Insufficient data to contain a valid AIFF file", D,
     RESTORE("The file is too small to be an AIFF file (empty or cut short).")},
    {kFatal, "Missing FORM chunk", D, RESTORE("The file does not begin as an AIFF file does.")},
    {kContainer, "The contained file size of * does not represent the adjusted file size of *", S,
     "The size the file's header gives differs from the file's size: the file was cut short "
     "or extended. Players usually cope; restore the file if its end is missing."},
    {kFatal, "Invalid FORM type", D, RESTORE("The file does not say it holds AIFF audio.")},
    {kFatal, "Missing COMM chunk", D,
     RESTORE("The file lacks the chunk that describes its audio.")},
    {kContainer, "ID3 chunk overflows by one byte", C,
     "The ID3 chunk's size leaves out its padding byte, as some taggers write it; players "
     "cope. Nothing is needed."},
    {kContainer, "Audio chunk overflows (recoverable): size=*, next offset=*, file size=*", D,
     RESTORE("The audio chunk reaches past the end of the file: it was cut short and the "
             "end of the audio is lost.")},
    {kContainer, "Chunk overflows (recoverable): size=*, next offset=*, file size=*", S,
     "A chunk after the audio reaches past the end of the file: the file was cut short after "
     "its audio. Restore it to recover the lost chunk."},
    {kFatal, "Chunk overflows: size=*, next offset=*, file size=*", D,
     RESTORE("A chunk before the audio reaches past the end of the file: it was cut short.")},
    {kFatal, "More than one COMM chunk", S,
     "The file holds two audio descriptions. Restore the file if it does not play."},
    {kContainer, "Multiple ID3 chunks", S,
     RETAG("The file holds more than one ID3 chunk; players read only one.")},
    {kFatal, "Multiple ID3 chunks", S,
     RETAG("The file holds more than one ID3 chunk; players read only one.")},
    {kFatal, "Invalid size for COMM chunk", D,
     RESTORE("The chunk that describes the audio has the wrong size.")},
    {kContainer, "The sample rate is 0", D,
     RESTORE("The audio description gives a sample rate of 0: players cannot play it.")},
    {kContainer, "ID3 contained size does not reflect chunk size", S,
     RETAG("The ID3 tag inside its chunk is larger than the chunk.")},

    // --- DSF ---
    {kFatal, "Insufficient data to contain a valid DSF file", D,
     RESTORE("The file is too small to be a DSF file (empty or cut short).")},
    {kFatal, "Invalid DSF file signature", D,
     RESTORE("The file does not begin as a DSF file does.")},
    {kFatal, "Invalid size in DSD chunk", D, RESTORE("The DSF header chunk has the wrong size.")},
    {kContainer, "The contained file size of * does not match the actual file size of *", S,
     "The size the DSF header gives differs from the file's size: the file was cut short or "
     "extended. Players usually cope; restore the file if its end is missing."},
    {kFatal, "ID3 tag offset is past the end of the file", S,
     RETAG("The DSF header points to a tag beyond the end of the file (cut short?).")},
    {kFatal, "Invalid fmt signature", D, RESTORE("The DSF format chunk is missing or damaged.")},
    {kFatal, "Invalid fmt chunk size", D, RESTORE("The DSF format chunk has the wrong size.")},
    {kFatal, "File format is not 1", D,
     RESTORE("The DSF format chunk gives a format version other than 1.")},
    {kFatal, "Invalid bits per sample", D,
     RESTORE("The DSF format chunk gives a sample size other than 1 or 8 bits.")},
    {kFatal, "Unexpected fmt chunk size", S,
     "The DSF format chunk has an unusual size; players usually cope. Restore the file if "
     "it does not play."},
    {kFatal, "Invalid data signature", D, RESTORE("The DSF audio chunk is missing or damaged.")},
    {kContainer, "Frame Sample Rate is 0", D,
     RESTORE("The DSF format chunk gives a sample rate of 0: players cannot play it.")},
    {kContainer, "Duration is 0", D, RESTORE("The DSF format chunk gives no samples.")},
    {kContainer, "ID3 tag not at specified address", S,
     RETAG("The DSF header points to a tag that is not there.")},
    {kContainer, "ID3 tag offset is inside audio data", S,
     RETAG("The DSF header points to a tag inside the audio.")},

    // --- DFF (DSDIFF) ---
    {kFatal, "Insufficient data to contain a valid DFF file", D,
     RESTORE("The file is too small to be a DFF file (empty or cut short).")},
    {kFatal, "Invalid DFF signature", D, RESTORE("The file does not begin as a DFF file does.")},
    {kFatal, "Missing FVER chunk", D, RESTORE("The DFF file lacks its version chunk.")},
    {kFatal, "Missing FVER chunk size", D, RESTORE("The DFF version chunk has the wrong size.")},
    {kFatal, "Missing PROP chunk", D,
     RESTORE("The DFF file lacks the chunk that describes its audio.")},
    {kFatal, "Missing FS property", D, RESTORE("The DFF file does not give its sample rate.")},
    {kFatal, "Missing CHNL property", D, RESTORE("The DFF file does not give its channels.")},
    {kFatal, "Missing CMPR property", D,
     RESTORE("The DFF file does not say whether its audio is compressed.")},
    {kFatal, "Missing DSD or DST sound chunk", D, RESTORE("The DFF file holds no audio chunk.")},
    {kFatal, "Duplicate * property", S,
     "The DFF audio description gives a property twice. Restore the file if it does not "
     "play."},
    {kFatal, "Invalid number of channels (*)", D,
     RESTORE("The DFF file gives an impossible number of channels.")},
    {kFatal, "Chunk overflows. size=*, next offset=*, file size=*", D,
     RESTORE("A DFF chunk reaches past the end of the file: it was cut short.")},
    {kFatal, "File contains more than one sound chunk", S,
     "The DFF file holds two audio chunks; players play only one. Restore the file if audio "
     "is missing."},
    {kFatal, "Sound chunk does not match compression type", D,
     RESTORE("The DFF audio chunk is not of the kind its description announces.")},
    {kFatal, "DST chunk too small", D, RESTORE("The DFF compressed-audio chunk is cut short.")},
    {kFatal, "Missing DST-FRTE chunk", D,
     RESTORE("The DFF compressed audio lacks its frame-rate chunk.")},
    {kFatal, "ID3 tag precedes sound chunk", S,
     "The DFF file's ID3 chunk comes before its audio, where some players do not expect it. "
     "Save the tags again with a tagger."},

    // --- Monkey's Audio and APEv2 tags ---
    {kFile, "Invalid file size for APE file", D,
     RESTORE("The file is too small to be a Monkey's Audio file (empty or cut short).")},
    {kFile, "Error extracting ID3v2 tag", S,
     "The ID3v2 tag in front of the audio cannot be read. Remove it with a tagger."},
    {kFile, "File contains an ID3v2 tag", C,
     "The Monkey's Audio file holds an ID3v2 tag, which its players may not read. Nothing is "
     "needed, or move the tags to an APE tag with a tagger."},
    {kFile, "Missing 'MAC ' header", D,
     RESTORE("The file does not begin as a Monkey's Audio file does.")},
    {kFile, "Contains an ID3V1 tag", C,
     "The file ends with an ID3v1 tag beside its APE tag. Nothing is needed, or remove it "
     "with a tagger."},
    {kFile, "Cannot extract file properties", D,
     RESTORE("The Monkey's Audio header is damaged or cut short.")},
    {kFile, "Cannot determine audio properties", D,
     RESTORE("The Monkey's Audio header does not describe the audio.")},
    {kFile, "Tag Item overflows", S,
     RETAG("An APE tag item reaches past the end of its tag: the items after it are lost.")},
    {kFile, "Tag Item key name not terminated", S,
     RETAG("An APE tag item's name does not end: the items after it are lost.")},
    {kFile, "Tag Item key is empty", S, RETAG("An APE tag item has no name.")},
    {kFile, "Tag Item key is invalid", S,
     RETAG("An APE tag item's name holds characters names cannot hold.")},
    {kFile, "Cannot decode tag item value", C,
     "An APE tag item's text is not valid UTF-8. Correct it with a tagger."},
    {kTagFinding, "Artwork item is missing data prefix", C,
     "An APE cover item lacks the file name that comes before the picture. Embed the cover "
     "again with a tagger."},

    // --- WavPack ---
    {kFile, "Missing 'wvpk' header", D,
     RESTORE("Bytes that are no WavPack block lie where a block should begin.")},
    {kFile, "Invalid codec version", D,
     RESTORE("A WavPack block gives a version no decoder knows.")},
    {kFile, "The sample rate is unknown", S,
     "A WavPack block does not give a standard sample rate. Restore the file if it does not "
     "play."},
    {kFile, "The audio stream appears to be damaged", D,
     RESTORE("The WavPack blocks do not follow one another.")},
    {kFile, "Cannot locate audio information", D, RESTORE("No WavPack block holds any audio.")},

    // --- Fields of every tag format ---
    {kTagFinding, "'*' (*) found * times", C,
     "A tag field is given more than once; players show only one of the values. Remove the "
     "extra ones with a tagger."},
    {kTagFinding, "'*' (*) *value contains newline characters", C,
     "A tag field's text holds line breaks, which players show on one line or cut. Correct "
     "it with a tagger."},
    {kTagFinding, "'*' (*) *value contains control characters", C,
     "A tag field's text holds control characters, which players show as boxes or not at "
     "all. Correct it with a tagger."},
    {kTagFinding, "'*' (*) *Invalid language field", C,
     "A tag field's language is not a three-letter code. Correct it with a tagger."},
    {kTagFinding, "'*' (*) *has more than one item with the same description", C,
     "Two values of a tag field share one description, so players show only one. Remove the "
     "extra one with a tagger."},
    {kTagFinding, "'*' (*) *contains multiple values", C,
     "A date field holds several dates; players use the first. Keep one with a tagger."},
    {kTagFinding, "'*' (*) *Time stamp is not a valid subset of ISO 8601", C,
     "A date field is not written as a date (YYYY, YYYY-MM-DD, ...). Correct it with a "
     "tagger, or mute it with SuppressTimeErrors."},
    {kTagFinding, "'*' (*) *invalid language code. Not ISO-639-2", C,
     "The language field is not a three-letter ISO 639-2 code. Correct it with a tagger."},
    {kTagFinding, "'*' (*) *invalid URL", C,
     "A web-address field holds no valid address. Correct it with a tagger."},
    {kContainer, "Artwork data cannot be represented as an image", C,
     "The embedded cover is no image a player can show. Embed the cover again with a "
     "tagger."},
    {kContainer, "Artwork mime type is image/jpeg but the data does not represent a jpeg image", C,
     "The cover is declared JPEG but is another kind of image. Embed it again with a tagger."},
    {kContainer, "Artwork mime type is image/png but the data does not represent a png image", C,
     "The cover is declared PNG but is another kind of image. Embed it again with a "
     "tagger."},
    {kPrivacy, "Owner information is embedded", P,
     "The tags name the file's owner or buyer. Remove the field with a tagger before sharing "
     "the file."},
    {kPrivacy, "Identification information is embedded", P,
     "The tags hold an identifier of the buyer's account. Remove the field with a tagger "
     "before sharing the file."},

    // --- The content digest kept by the collection database (--verify) ---
    {kAudio,
     "Content changed since * although the modification time did not (silent corruption or an "
     "overwrite that kept the times)",
     D,
     RESTORE("The file's bytes differ from those it held when last verified, though its size "
             "and modification time are the same: the disk or a copy damaged it, or a program "
             "wrote it and put the time back.")},

    // --- The deep audio check (CheckAudio) ---
    {kAudio, "* bytes before the first frame are no audio", S,
     "Bytes that are no audio come before the first frame; players skip them. Nothing is "
     "needed."},
    {kAudio, "Frame header differs from the stream's version, layer or sample rate", D,
     RESTORE("A frame does not belong to the stream: its header is damaged, and players "
             "click or skip there.")},
    {kAudio, "Last frame truncated: * bytes missing", D,
     RESTORE("The file ends inside its last audio frame: it was cut short.")},
    {kAudio, "* bytes after the last frame are no known tag", S,
     "Bytes that are neither audio nor a tag follow the audio; players ignore them. Nothing "
     "is needed, or restore the file if its end is missing."},
    {kAudio, "Lost frame sync: * bytes skipped", D,
     RESTORE("Bytes that are no audio frame interrupt the stream: players click, skip or "
             "stop there.")},
    {kAudio, "Frame CRC mismatch", D,
     RESTORE("A frame's checksum fails: its audio was changed, and players may mute or skip "
             "it.")},
    {kAudio, "The stream holds * frames, its * header says *", D,
     "The frame count in the stream's header differs from the frames found, most often "
     "because the file was cut short: players stop early, show a wrong length or seek badly. "
     "Restore the file from a backup or re-rip it."},
    {kAudio, "The stream holds * bytes, its * header says *", D,
     "The byte count in the stream's header differs from the stream found, most often "
     "because the file was cut short: players stop early, show a wrong length or seek badly. "
     "Restore the file from a backup or re-rip it."},
    {kAudio, "No frames follow the metadata, STREAMINFO says * samples", D,
     RESTORE("The FLAC file holds no audio frames, though its stream information announces "
             "audio.")},
    {kAudio, "No frames follow the metadata: * bytes are no audio", D,
     RESTORE("The bytes after the FLAC metadata are no audio frames.")},
    {kAudio, "Frame walk stopped at its read budget: * bytes not checked", N,
     "The check of the audio frames stopped at its limit; the rest of the audio was not "
     "checked. Nothing is needed."},
    {kAudio, "Frame or sample number does not follow on", D,
     RESTORE("Audio frames are missing or out of order: players skip there.")},
    {kAudio, "The frames hold * samples, STREAMINFO says *", D,
     RESTORE("The audio frames hold another number of samples than the stream information "
             "announces: audio is missing.")},
    {kAudio, "Last frame truncated or damaged", D,
     RESTORE("The last audio frame is cut short or damaged.")},
    {kAudio, "* bytes after the last page", S,
     "Bytes that are no Ogg page follow the stream; players ignore them. Nothing is needed."},
    {kAudio, "Granule position goes backwards", S,
     "An Ogg page's position is before the previous one: players may show a wrong length or "
     "seek badly. Restore the file if it does not play through."},
    {kAudio, "The stream ends without an end-of-stream page (cut off)", D,
     RESTORE("The Ogg stream stops before its last page: the file was cut short.")},
    {kAudio, "The last page's granule position * is below the stream's pre-skip of *", D,
     RESTORE("The Opus stream ends before the samples its header says to skip: it holds no "
             "audio to play, or was cut short.")},
    {kAudio, "Sound samples reach past the end of the file: * bytes", D,
     RESTORE("The sample table places audio beyond the end of the file: it was cut short.")},
    {kAudio, "Sound samples lie outside every mdat atom: * bytes", D,
     RESTORE("The sample table places audio outside the media data.")},
    {kAudio, "The sample table's chunks hold * samples, its sizes *", D,
     RESTORE("The sample table does not agree with itself: players stop early or fail.")},
    {kAudio, "The sample table's duration is *, the media header's *", S,
     "The track's length in its header differs from its samples': players show a wrong "
     "length. Nothing is needed if the file plays through."},
    {kAudio, "The sound data reaches past the end of the file: * bytes missing", D,
     RESTORE("The audio chunk announces more audio than the file holds: it was cut short.")},
    {kAudio, "The sound data ends in a partial sample frame of * bytes", S,
     "The audio ends in part of a sample; players drop it. Nothing is needed."},
    {kAudio, "The sound data holds * sample frames, the * announces *", S,
     "The audio chunk holds another number of samples than the header announces: players "
     "may show a wrong length. Restore the file if audio is missing."},
    {kAudio, "The sound data offset lies past the end of the SSND chunk", D,
     RESTORE("The AIFF audio chunk says its audio starts beyond its end.")},
    {kAudio, "The sound data holds * bytes, the sample count needs *", D,
     RESTORE("The DSF audio chunk holds another amount of audio than its sample count "
             "needs.")},
    {kAudio, "A DST chunk reaches past the sound chunk", D,
     RESTORE("A compressed DFF frame reaches past the audio chunk.")},
    {kAudio, "The sound chunk holds * DST frames, its FRTE chunk announces *", S,
     "The DFF compressed audio holds another number of frames than it announces. Restore the "
     "file if audio is missing."},
    {kAudio, "* bytes after the last block are no known tag", S,
     "Bytes that are neither audio nor a tag follow the last WavPack block; players ignore "
     "them. Nothing is needed."},
    {kAudio, "Lost block sync: * bytes skipped", D,
     RESTORE("Bytes that are no WavPack block interrupt the stream.")},
    {kAudio, "Last block truncated: * bytes missing", D,
     RESTORE("The file ends inside its last WavPack block: it was cut short.")},
    {kAudio, "Block checksum fails", D,
     RESTORE("A WavPack block's checksum fails: its audio was changed.")},
    {kAudio, "Block index does not follow on", D,
     RESTORE("WavPack blocks are missing or out of order.")},
    {kAudio, "Decoded samples fail the block CRC", D,
     RESTORE("The decoded audio of a WavPack block fails its checksum: the audio was "
             "changed.")},
    {kAudio, "The blocks hold * samples, the first block says *", D,
     RESTORE("The WavPack blocks hold another number of samples than the file announces: "
             "audio is missing.")},
    {kAudio, "The seek table reaches past the end of the file", D,
     RESTORE("The Monkey's Audio seek table is cut short.")},
    {kAudio, "A seek table offset does not increase", D,
     RESTORE("The Monkey's Audio seek table is damaged: players seek wrongly or stop.")},
    {kAudio, "A seek table offset lies past the audio data", D,
     RESTORE("The Monkey's Audio seek table points beyond the audio: it was cut short.")},
};

#undef RESTORE
#undef RETAG

// The system's messages for a failed open, one per error number.
const std::unordered_set<std::string>& systemReasons() {
    // Built once, by the first kFile text that no pattern matched. C++ runs the initialiser of a
    // local static a single time even when several threads arrive together, and later calls only
    // read the set. The messages are those of the locale in force at that moment: after a change
    // of locale, error texts in the new language would not be found here and would fall back to
    // byTypeAlone().
    static const std::unordered_set<std::string> reasons = [] {
        std::unordered_set<std::string> out;
        // strerror() may return a buffer that its next call overwrites, so each message is copied
        // into a std::string at once. Counting starts at 1 because 0 means no error. A number the
        // system does not define may give some generic text, which is kept as well, and equal
        // messages collapse into one element, so the set can hold fewer than 255.
        for (int e = 1; e < 256; ++e) out.insert(std::strerror(e));
        return out;
    }();
    return reasons;
}

// An entry with the literal runs its pattern begins and ends with, for a quick refusal.
struct Indexed {
    // Points into the static array that entries() returns, not at a copy of the row. This is the
    // pointer that catalogueEntryFor() hands out and classify() remembers, so it has to stay valid
    // for as long as either can be called.
    const CatalogueEntry* entry;
    // Cut from the row's own pattern by index(). Either may be empty, as for a pattern that begins
    // or ends with a star, and an empty run refuses nothing. A pattern without a star is all
    // prefix: "Page fault" gives the prefix "Page fault" and an empty suffix.
    std::string_view prefix, suffix;
};

// The entries of each type, in catalogue order, with the system's reason apart.
struct Index {
    // The slot number is the log type itself, so the eight slots take types 0 to 7. index() writes
    // to them without a range check, hence a row with a type of 8 or more needs a larger array
    // first. catalogueEntryFor() does check, and takes its limit from size(), so it follows such a
    // change by itself.
    std::array<std::vector<Indexed>, 8> byType;
    // Kept out of byType because its pattern only describes the message for those who read the
    // catalogue; catalogueEntryFor() reaches the row through systemReasons(). It stays null if the
    // table has no kSystemReason row, and a system message then counts as not catalogued.
    const CatalogueEntry* systemReason = nullptr;
};

// The entries, the unknown-extension pattern filled in.
const std::array<CatalogueEntry, std::size(kEntries)>& entries() {
    // The constexpr table cannot hold a text that is fetched at run time, so a full copy is made
    // and the placeholder replaced in it. Inside a local static, the call to
    // unknownExtensionText() waits until the catalogue is first asked for, instead of running
    // among the program's globals, whose order across source files is not fixed.
    static const auto filled = [] {
        std::array<CatalogueEntry, std::size(kEntries)> out;
        // Both arrays have std::size(kEntries) elements, so the copy overwrites each default-made
        // row and leaves none unset.
        std::copy(std::begin(kEntries), std::end(kEntries), out.begin());
        // The loop variable must be a reference, or the new pattern would be written to a
        // temporary row and lost. The row is found by the placeholder's characters, wherever it
        // stands, so moving it within the table needs no change here. Its log type, class and
        // sentence remain as written.
        for (CatalogueEntry& e : out)
            if (e.pattern == kUnknownExtension) e.pattern = unknownExtensionText();
        return out;
    }();
    // Each caller gets this same array: index() stores addresses of its rows, and
    // findingCatalogue() shows it to the outside. The entry pointer in a Classification can
    // therefore be compared with the address of a row in that span.
    return filled;
}

// Calls entries() while its own static is being built, so the dependency has to run one way only.
// If entries() ever asked for the index, it would re-enter an initialiser that is still running,
// which C++ leaves undefined.
const Index& index() {
    static const Index built = [] {
        Index out;
        // `e` has to be a reference into the array of entries(): its address is stored below, and
        // a copy made for each turn would leave that pointer dangling as soon as the turn ends.
        for (const CatalogueEntry& e : entries()) {
            // The placeholder has no star, so in byType it would match only its own wording and
            // never a real message such as "Permission denied". Taking it out here lets the lookup
            // handle it separately, after the ordinary kFile rows.
            if (e.pattern == kSystemReason) {
                out.systemReason = &e;
                continue;
            }
            // find() gives npos when there is no star, and min() turns that into the length, so
            // the prefix becomes the entire pattern. In "Lost frame sync: * bytes skipped" the
            // star is at 17: the prefix is the 17 characters before it and the suffix is " bytes
            // skipped".
            const size_t first = std::min(e.pattern.find('*'), e.pattern.size());
            // The last star may be another than the first. "'*' (*) found * times" has three, so
            // its prefix is the quote before the first and its suffix is " times"; what lies
            // between is left to matchesPattern(). Without a star this is npos, and last + 1 would
            // wrap to 0 and make the whole pattern the suffix; the condition below gives an empty
            // suffix instead.
            const size_t last = e.pattern.rfind('*');
            // Appending keeps the table's order inside each type, and the lookup returns the first
            // row that matches, so a narrower pattern must stand before a wider one. "Invalid ID3
            // version 2.* footer tag" has to precede "Invalid ID3 version 2.*": the second also
            // matches a footer text and would answer it with the sentence about headers.
            out.byType[size_t(e.logtype)].push_back(
                {&e, e.pattern.substr(0, first),
                 last == std::string_view::npos ? std::string_view() : e.pattern.substr(last + 1)});
        }
        return out;
    }();
    return built;
}

// The text without the count an Audio finding of a repeated kind carries.
std::string_view withoutCount(std::string_view text) {
    // These seven characters hold no '(', so the search for " (" below can only find a place in
    // front of them. Hence open + 2 is never past the point where they start, and the length
    // worked out for the digits cannot drop below zero.
    constexpr std::string_view kTimes = " times)";
    if (!text.ends_with(kTimes)) return text;
    // Searched from the end, because the message may have brackets of its own before the count.
    // When nothing is found the function must return at once: open + 2 would wrap round to 1 and
    // the digits would be cut from the wrong place.
    const size_t open = text.rfind(" (");
    if (open == std::string_view::npos) return text;
    // What lies between " (" and " times)". "Frame CRC mismatch (12 times)" has 29 characters and
    // open is 18, so this takes 29 - 7 - 18 - 2 = 2 characters from position 20, "12", and the
    // function returns the first 18, "Frame CRC mismatch".
    const std::string_view digits = text.substr(open + 2, text.size() - kTimes.size() - open - 2);
    // Only a number makes this a count. The kAudio text about changed content ends in "(silent
    // corruption or an overwrite that kept the times)", which passes both tests above; its words
    // are not digits, so it is returned whole and still matches its row. Emptiness needs a test of
    // its own, since all_of() is true for an empty range.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return text;
    // The result is a view into the caller's characters, so it is valid only as long as they are.
    return text.substr(0, open);
}

// The answer for a text without a row, coarser than the table, where the type does not settle the
// class: some kFatal rows are S or N, and the kFile row "Read error" is D. The null entry pointer
// tells such an answer from a catalogued one. The third value, which classify() copies from
// e->unreadable for a listed text, is false here for each type, kFile included.
Classification byTypeAlone(int32_t logtype) {
    switch (logtype) {
        case kFatal:
        case kAudio:
            return {D, "Not in the catalogue; its type says the file is damaged.", false, nullptr};
        case kFile:
            return {N, "Not in the catalogue; its type says the file was not read.", false,
                    nullptr};
        case kTagFinding:
            return {C, "Not in the catalogue; its type says a tag's text is at fault.", false,
                    nullptr};
        case kPrivacy:
            return {P, "Not in the catalogue; its type says the tags hold personal data.", false,
                    nullptr};
        case kRenameMP3:
            return {W, "Not in the catalogue; its type says the extension is wrong.", false,
                    nullptr};
        // Takes kFraming and kContainer, which have no case of their own, and also numbers that
        // are no known type. catalogueEntryFor() searches for a number without a slot among the
        // kContainer rows, so the two functions treat it alike.
        default:
            return {S, "Not in the catalogue; its type says the structure is wrong.", false,
                    nullptr};
    }
}

}  // namespace

// The span covers the filled copy, so a caller sees the real list of extensions, while the row for
// system messages still shows its description in angle brackets. The rows come in table order,
// which is also the order of matching within a type. The array behind the span is static, so the
// span may be kept.
std::span<const CatalogueEntry> findingCatalogue() {
    return entries();
}

// Matches the whole of `text`, not a part of it. A star stands for any run of characters, line
// breaks and the empty run included; each other character stands only for itself, and case counts.
// On a mismatch the latest star takes one character more and the literal after it is tried again.
// Earlier stars need no second try: the literals after them were matched at the earliest place,
// which leaves the most text for the rest.
bool matchesPattern(std::string_view pattern, std::string_view text) {
    // The classic walk with one remembered star: linear for the patterns here, which hold
    // a few stars between literal runs.
    size_t p = 0, t = 0;
    // `star` is the place of the latest star in the pattern, npos as long as none was met.
    // `resume` is the place in the text where the part that star covers ends, and it only grows
    // while that star is the latest.
    size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // Tested before the plain comparison, so a star in the pattern is not used up as a literal
        // by a '*' that happens to stand in the text.
        if (p < pattern.size() && pattern[p] == '*') {
            // The star covers nothing at first: p moves past it while t stays, so the next turn
            // tries the following literal at the same character. Overwriting `star` gives up the
            // earlier star for good.
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Goes back to just after the star, with one more character covered. For "*ab" and
            // "aab", the star first covers nothing, 'a' matches, then 'b' meets the second 'a'. So
            // p returns to 1 and t becomes 1; "ab" now matches from there and both walks reach
            // their end at 3. Without the step back the text would be refused.
            p = star + 1;
            t = ++resume;
        } else {
            // No star can absorb the difference. This also refuses surplus text: for "Page fault"
            // and "Page faults" the pattern is used up at 10 while one character is left.
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up here, and stars left over were skipped because they may stand for
    // nothing: "ab*" matches "ab". A literal left over means that the text stops short, as "No
    // audio" does for "No audio data located".
    return p == pattern.size();
}

// Null means that no row covers the text; classify() then falls back on the type. A row that is
// returned belongs to the static table, so the caller may keep the pointer and must not delete it.
// Nothing here holds on to `text` after the call.
const CatalogueEntry* catalogueEntryFor(int32_t logtype, std::string_view text) {
    const Index& idx = index();
    // A type below 0 or from 8 up has no slot, so its text is tried against the kContainer rows
    // instead of indexing outside the array. Only the local copy changes: classify() still passes
    // the original number to byTypeAlone().
    if (logtype < 0 || size_t(logtype) >= idx.byType.size()) logtype = kContainer;
    // Audio patterns are written without the count, and a pattern must cover its text to the end,
    // so "Frame CRC mismatch (12 times)" would fail against "Frame CRC mismatch" if the count
    // stayed. Other types keep their text whole; in the kTagFinding pattern "'*' (*) found *
    // times" the number is part of the pattern itself.
    if (logtype == kAudio) text = withoutCount(text);
    for (const Indexed& e : idx.byType[size_t(logtype)]) {
        // Spares the full walk for rows whose ends already differ. Passing here is not yet a
        // match: the two runs are tested apart and may overlap in a short text, as "abc" passes
        // for "ab*bc", and a row without a star has only had its beginning tested. The walk on the
        // next line decides.
        if (!text.starts_with(e.prefix) || !text.ends_with(e.suffix)) continue;
        if (matchesPattern(e.entry->pattern, text)) return e.entry;
    }
    // Reached when no kFile pattern matched. The message must equal one of the system's exactly,
    // so a path or prefix added to it would not be recognised. The type is tested first, which
    // spares other types the temporary string and the building of the set. "Permission denied"
    // thus gives this row under kFile, but null under kFatal.
    if (logtype == kFile && systemReasons().count(std::string(text))) return idx.systemReason;
    return nullptr;
}

// Gives a class and a sentence for any text: those of its row if there is one, those of its type
// otherwise. Results can be remembered because the lookup depends on the type and the text, while
// the table stays the same once built.
Classification classify(int32_t logtype, std::string_view text) {
    // A collection repeats a few texts over and over (the taggers' nils): each thread
    // remembers the entries of the texts it met last.
    // Long texts (a tag's description inside) are rare and are not kept.
    thread_local std::unordered_map<std::string, const CatalogueEntry*> recent;
    // Together these bound the memory: at most 4096 keys per thread, each of no more than 257
    // bytes, one for the type and up to 256 of text. The length is counted in bytes, so text with
    // many non-ASCII letters reaches the limit with fewer characters.
    constexpr size_t kRemembered = 4096, kLongestKept = 256;
    // A text of 256 bytes is still remembered, one of 257 is not. The longer one is looked up anew
    // each time it occurs and neither reads nor changes the map, so it cannot push out the short
    // texts.
    if (text.size() > kLongestKept) {
        if (const CatalogueEntry* e = catalogueEntryFor(logtype, text))
            return {e->findingClass, e->sentence, e->unreadable, e};
        return byTypeAlone(logtype);
    }
    std::string key;
    // Room for the type's character and the text, so the two appends below need no further
    // allocation.
    key.reserve(text.size() + 1);
    // The type has to be part of the key, since one text can have rows under two types: "Multiple
    // ID3 chunks" stands under both kContainer and kFatal. Masking with 0x3F keeps the sum between
    // 48 and 111, which fits a char whether signed or not, and gives types 0 to 63 a character
    // each. As the type takes exactly one character, it cannot run into the text.
    key += char('0' + (logtype & 0x3F));
    // The text goes in as it came, count included. An audio finding repeated 12 times and the same
    // one repeated 13 times therefore fill two keys that lead to the same row.
    key += text;
    const CatalogueEntry* e = nullptr;
    // Reaching the end of the map, not a null pointer, means that the text is new. A remembered
    // null is an answer too: no row covers this text, and knowing so spares the search through all
    // rows of its type.
    if (auto it = recent.find(key); it != recent.end()) {
        e = it->second;
    } else {
        e = catalogueEntryFor(logtype, text);
        // Empties the whole map instead of choosing one key to drop, so no record of use is
        // needed; a text that keeps occurring is back after one search. Clearing comes before the
        // insertion, so the size never passes 4096. `e` survives it because it points into the
        // table, not into the map.
        if (recent.size() >= kRemembered) recent.clear();
        // The move hands the key's buffer to the map, so `key` must not be read after this line.
        // The code below needs only `e` and `logtype`.
        recent.emplace(std::move(key), e);
    }
    // The sentence is the row's own and is not adapted to the text, so the numbers and names that
    // the stars covered do not appear in it. The last member leads back to the row and its
    // pattern.
    if (e) return {e->findingClass, e->sentence, e->unreadable, e};
    // Reached for a new text without a row and for a remembered null alike. The fallback is worked
    // out again each time, from the type the caller gave; only the failed search is remembered.
    return byTypeAlone(logtype);
}

}  // namespace vellicor
