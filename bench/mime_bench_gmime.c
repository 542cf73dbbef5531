/* GMime 3 reads the same mail as mime_bench: parse the file, decode every leaf part into a
 * null stream. Prints the number of leaves and the decoded bytes. */
#include <fcntl.h>
#include <gmime/gmime.h>
#include <stdio.h>

static gint64 decodedBytes = 0;
static int leaves = 0;

static void decodeLeaf(GMimeObject* parent, GMimeObject* part, gpointer data)
{
    (void)parent;
    (void)data;
    if (!GMIME_IS_PART(part))
        return;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content == NULL)
        return;
    GMimeStream* sink = g_mime_stream_null_new();
    g_mime_data_wrapper_write_to_stream(content, sink);
    decodedBytes += (gint64)GMIME_STREAM_NULL(sink)->written;
    g_object_unref(sink);
    ++leaves;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    g_mime_init();
    GMimeStream* file = g_mime_stream_fs_open(argv[1], O_RDONLY, 0, NULL);
    if (file == NULL)
        return 1;
    GMimeParser* parser = g_mime_parser_new_with_stream(file);
    GMimeMessage* message = g_mime_parser_construct_message(parser, NULL);
    if (message == NULL)
        return 1;
    g_mime_message_foreach(message, decodeLeaf, NULL);
    printf("%d leaves, %lld bytes\n", leaves, (long long)decodedBytes);
    g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(file);
    g_mime_shutdown();
    return 0;
}
