#pragma once
// libcurl, loaded when the first mail or FTP transfer starts: a process that sends no mail and moves no file
// never maps libcurl and the libraries it pulls in (TLS, SSH, LDAP, Kerberos, HTTP/2).
#include <curl/curl.h>

#include "com/ClientLibrary.h"

namespace curllib {

#define ZEQO_CURL_FUNCTIONS(X)                                                                                   \
  X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_perform) X(curl_easy_reset)          \
  X(curl_easy_setopt) X(curl_easy_strerror) X(curl_global_init) X(curl_mime_addpart) X(curl_mime_data)         \
  X(curl_mime_encoder) X(curl_mime_free) X(curl_mime_headers) X(curl_mime_init) X(curl_mime_type)             \
  X(curl_slist_append) X(curl_slist_free_all)

struct Library {
  ZEQO_CURL_FUNCTIONS(ZEQO_LIBRARY_ENTRY)
};

// Loads libcurl and runs its global initialisation once; false when either fails (the caller reports it in its
// own terms).
bool Load();
// The entry points; only after Load() answered true.
const Library& Curl();

}  // namespace curllib
