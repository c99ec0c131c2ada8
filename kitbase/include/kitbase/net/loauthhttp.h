#pragma once
// The requests through which the cloud clients reach their web programming interfaces: a GET into
// memory or a file, and a POST or PUT of a text or a file. The callers pass their authorisation
// as header text ("Authorization: Bearer ..."); these functions only carry it, and never trace
// it. The URL's scheme decides between plain HTTP (port 80) and TLS (port 443, any letter case);
// each call opens one connection and closes it. Results: 0 complete, 1 stopped, 2 failed, with
// the reason in the trace only.
//
// Header text is one or more header lines joined by CR LF, without one at the end; an empty
// string means none.

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"

class LHTTPResponseReader;

// The waits of a GET: the connect, the request, the status and header lines, a redirect's header
// lines and each wait of the body.
#define LOAUTHHTTP_GET_MS 20000u
#define LOAUTHHTTP_GET_REDIRECT_HEADER_MS 10000u
#define LOAUTHHTTP_GET_BODY_MS 40000u
// The waits of a POST or PUT: the connect, the request head and header lines, each body piece and
// the status line, and each wait of the response's body.
#define LOAUTHHTTP_PUT_MS 40000u
#define LOAUTHHTTP_PUT_PIECE_MS 120000u
#define LOAUTHHTTP_PUT_CONTENT_MS 60000u

// A GET block, an upload piece and a chunk piece.
#define LOAUTHHTTP_GET_BLOCK_BYTES 8192
#define LOAUTHHTTP_PUT_PIECE_BYTES 32768
#define LOAUTHHTTP_CHUNK_PIECE_BYTES 4096

// GETs url (with "?" and query after its path when query is not empty) over HTTP/1.0, headers
// after Host. With a response string (emptied first) the body goes into it as text and a status
// outside 200 to 299 gives 2 once the body is read; otherwise the body of a 2xx answer goes to
// the file at filePath, which is replaced only by a whole body (the file stays as it was, or
// absent, on any failure). In file mode a 3xx answer is followed once when followRedirect (its
// Location's scheme choosing plain HTTP or TLS); any other status gives 2. status (when given)
// is 0 until the status line is read. A body without Content-Length is whole only when the
// server closed the connection in order.
lprresult_t LOAuthHTTPGetData(LProcessInterface& p, const char* url, const LCStringLong& query,
                              const LCStringLong& headers, const char* filePath, LCStringLong* response, int* status,
                              bool followRedirect);

// Sends method ("POST", "PUT", sent as given) to url over HTTP/1.1: headers after Host, then
// Content-Type (POST only, when contentType is not empty) and the Content-Length of the body
// (content, or the file at filePath when content is null, sent in 32 KiB pieces with the status
// "Cargando archivo... [n de m KB]"), then textAfterHead with CR LF after it when not empty (not
// counted in the length). 0 for a 2xx status, else 2. With a response string (emptied first) the
// response's body goes into it (Content-Length, chunked, or everything up to the server's
// orderly close, byte for byte), also for other statuses.
lprresult_t LOAuthHTTPPutPostData(LProcessInterface& p, const char* method, const char* url,
                                  const LCStringLong& textAfterHead, const LCStringLong& headers,
                                  const char* filePath, const LCStringLong* content, LCStringLong* response,
                                  const char* contentType);

// After the reader has read a status line: the response's header lines, then its body appended to
// response (the reader's rules, at most LHTTP_MEMORY_BODY_MAX_BYTES). 0 only for a whole body; 1
// stopped; 2 for a malformed head or a body cut short. On 1 or 2 the response is emptied.
lprresult_t LOAuthHTTPReadResponseBody(LHTTPResponseReader& reader, LCStringLong& response);
