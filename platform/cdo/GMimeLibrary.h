#pragma once
// GMime 3, loaded when the first message is composed: a process that sends no mail never maps it, nor GLib.
// GObject's reference counting and GLib's date come through the same handle (GMime's own dependencies).
#include <gmime/gmime.h>

#include <string>

#include "com/ClientLibrary.h"

namespace gmimelib {

#define ZEQO_GMIME_FUNCTIONS(X)                                                                                 \
  X(g_mime_init) X(g_mime_message_new) X(g_mime_message_add_mailbox) X(g_mime_message_set_subject)            \
  X(g_mime_message_set_date) X(g_mime_message_set_message_id) X(g_mime_message_set_mime_part)                 \
  X(g_mime_multipart_new_with_subtype) X(g_mime_multipart_add) X(g_mime_part_new_with_type)                  \
  X(g_mime_part_set_content) X(g_mime_part_set_content_encoding) X(g_mime_data_wrapper_new_with_stream)      \
  X(g_mime_object_set_header) X(g_mime_object_set_content_type_parameter) X(g_mime_object_set_disposition)   \
  X(g_mime_object_set_content_disposition_parameter) X(g_mime_object_write_to_stream)                        \
  X(g_mime_format_options_new) X(g_mime_format_options_free) X(g_mime_format_options_set_newline_format)     \
  X(g_mime_stream_mem_new) X(g_mime_stream_mem_new_with_buffer) X(g_mime_stream_mem_get_byte_array)          \
  X(g_object_unref) X(g_date_time_new_from_unix_utc) X(g_date_time_unref) X(g_mime_object_get_header_list)   \
  X(g_mime_header_list_get_header) X(g_mime_header_set_raw_value)

struct Library {
  ZEQO_GMIME_FUNCTIONS(ZEQO_LIBRARY_ENTRY)
};

// Loads GMime and initialises it once; the empty text when that worked, else why not (the loader's reason or
// the first name the library lacks).
const std::string& Load();
// The entry points; only after Load() answered the empty text.
const Library& GMime();

}  // namespace gmimelib
