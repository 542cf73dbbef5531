#pragma once

#include <cstdint>

#include "core/bytes/data_buffer.h"
#include "core/text/c_string_list.h"
#include "core/text/char_string.h"
#include "core/text/core_class.h"
#include "core/text/ustring.h"

namespace pelrano {

// One folder of a reader's folder list. The path is the user's text with "/" between levels,
// whatever the server's own delimiter and encoding are.
class EmailFolderInfo : public CoreClass {
public:
    static constexpr std::uint16_t kSelectable = 0x1;
    static constexpr std::uint16_t kSent = 0x4;
    static constexpr std::uint16_t kTrash = 0x8;
    static constexpr std::uint16_t kDrafts = 0x10;
    static constexpr std::uint16_t kJunk = 0x80;
    static constexpr std::uint16_t kAllMail = 0x800;

    UString name;
    UString extraText;
    std::uint16_t flags = kSelectable;
};

// The state of one message: its UID, the seen, draft and flagged bits, and its other flag words
// (keywords without a leading backslash, and "\Answered").
class EMailReaderMessageStatus : public CoreClass {
public:
    static constexpr std::uint8_t kSeen = 0x1;
    static constexpr std::uint8_t kDraft = 0x2;
    static constexpr std::uint8_t kFlagged = 0x4;

    CharString uid;
    std::uint8_t flagBits = 0;
    CStringList keywords;
};

// A message's state with its raw header bytes and whether its body structure holds an
// attachment.
class EMailReaderMessageSummary : public EMailReaderMessageStatus {
public:
    DataBuffer header;
    std::int32_t hasAttachments = 0;
};

} // namespace pelrano
