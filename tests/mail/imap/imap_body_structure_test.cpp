/*
 * Feeds body structure texts to parseBodyStructure and checks the message tree it fills in. Trees
 * are flattened by structureTree into one string of section numbers and types, so a whole
 * hierarchy is compared at once. The other tests look at the header fields of a single part and at
 * the refusal of extreme nesting. The texts start inside the outermost parentheses, so new rows
 * must leave that pair out.
 */
#include "mail/imap/imap_body_structure.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/app_exception.h"
#include "mail/mime/mime_message.h"

namespace pelrano {
namespace {

// "partId type" of the message and each part, depth first.
void structureTree(CMIMEMessage& message, std::string& out)
{
    UString type;
    type = message.getHeader().getContentType();
    // Cuts off parameters such as the charset. Without a ";" find returns npos, and substr then
    // keeps the whole text.
    const std::string text = type.toMultiByteSafe(0);
    out += std::string(message.partId.toMultiByteSafe(0)) + " " + text.substr(0, text.find(';')) + "|";
    for (const auto& part : message.getParts())
        structureTree(*part, out);
}

TEST(IMAPBodyStructureTest, TreesAndSectionNumbers)
{
    // A lone part is numbered 1, while a multipart root is 0 and its children count from 1, with
    // nested ones as 1.1 and 1.2. If the root's group never closes properly, the root has neither
    // number nor type, which prints as " |", but parts already read are kept.
    const struct {
        const char* name;
        std::string text;
        std::string tree;
    } cases[] = {
        {"single part",
         "\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\" \"FORMAT\" \"flowed\") NIL NIL \"QUOTED-PRINTABLE\" 1234 "
         "40",
         "1 TEXT/PLAIN|"},
        {"alternative",
         "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 10 1)(\"TEXT\" \"HTML\" NIL NIL NIL \"7BIT\" 20 1) "
         "\"ALTERNATIVE\"",
         "0 multipart/ALTERNATIVE|1 TEXT/PLAIN|2 TEXT/HTML|"},
        {"nested",
         "((\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 10 1)(\"TEXT\" \"HTML\" NIL NIL NIL \"7BIT\" 20 1) "
         "\"ALTERNATIVE\")"
         "(\"APPLICATION\" \"PDF\" (\"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 5000) \"MIXED\"",
         "0 multipart/MIXED|1 multipart/ALTERNATIVE|1.1 TEXT/PLAIN|1.2 TEXT/HTML|2 APPLICATION/PDF|"},
        {"empty group takes no number", "()(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1) \"MIXED\"",
         "0 multipart/MIXED|1 TEXT/PLAIN|"},
        {"unclosed group", "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1)(\"TEXT\" ", " |1 TEXT/PLAIN|"},
        {"empty", "", " |"},
        {"message part", "\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 300 (NIL) (\"TEXT\" \"PLAIN\") 5",
         "1 MESSAGE/RFC822|"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        CMIMEMessage message;
        parseBodyStructure(message, row.text);
        std::string tree;
        structureTree(message, tree);
        EXPECT_EQ(tree, row.tree);
    }
}

TEST(IMAPBodyStructureTest, FieldsOfAPart)
{
    CMIMEMessage message;
    // Values are recognised by position: the id is the fourth item and the encoding the sixth,
    // with NIL holding the place between them.
    parseBodyStructure(message, "\"IMAGE\" \"PNG\" (\"NAME\" \"a b.png\") \"<id@x>\" NIL \"BASE64\" 700");
    UString value;
    message.getHeader().getDecodedField(value, "Content-ID", false);
    EXPECT_STREQ(value.toMultiByteSafe(0), "<id@x>");
    message.getHeader().getDecodedField(value, "Content-Transfer-Encoding", false);
    EXPECT_STREQ(value.toMultiByteSafe(0), "BASE64");
    // No disposition is given here, yet the named image counts as an attachment.
    EXPECT_TRUE(message.hasAttachment(false));
}

TEST(IMAPBodyStructureTest, DeepNestingIsRefused)
{
    // The 100 groups are all closed again, so it is the depth that raises the exception and not a
    // missing parenthesis.
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "(";
    text += "\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1";
    for (int i = 0; i < 100; ++i)
        text += ") \"MIXED\"";
    CMIMEMessage message;
    EXPECT_THROW(parseBodyStructure(message, text), AppException);
}

} // namespace
} // namespace pelrano
