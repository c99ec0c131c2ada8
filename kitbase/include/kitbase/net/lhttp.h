#pragma once
// A small HTTP/1.0 client over the plain and TLS sockets: a GET into a memory buffer, downloads
// of a URL to a file (one redirect, progress), a general HTTPS request with an exact response
// reader, an HTTPS form post, and the URL utilities they use.
//
// Every request opens a fresh connection and closes it afterwards: no keep-alive, proxy, cookie
// or compression. Results are those of the socket calls (0 complete, 1 stopped, 2 failed);
// diagnostics go to the trace only, and the caller chooses what the user sees.
//
// An "https:" URL always travels over TLS, whichever call is given it, and a body whose end is
// the server's close is complete only when the server closed the connection in order: a time-out
// or a broken connection before that is a failure, never a shorter body.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/net/lhttpresponse.h"

// The longest request paths: GET and downloads, the general request, the post.
#define LHTTP_MAXPATH_GET 1023
#define LHTTP_MAXPATH_REQUEST 2084
#define LHTTP_MAXPATH_POST 259
// The longest request head of a GET, a download or a post.
#define LHTTP_MAXHEAD 2047

// Downloads: connects, the request, the status line, header lines (after a redirect and
// otherwise) and every wait of the body.
#define LHTTP_DOWNLOAD_CONNECT_MS 22000u
#define LHTTPS_DOWNLOAD_CONNECT_MS 60000u
#define LHTTP_DOWNLOAD_SEND_MS 27048u
#define LHTTP_DOWNLOAD_STATUS_MS 180000u
#define LHTTP_DOWNLOAD_REDIRECT_HEADER_MS 10000u
#define LHTTP_DOWNLOAD_HEADER_MS 60000u
#define LHTTP_DOWNLOAD_BODY_MS 60000u
// The general request's connect.
#define LHTTPS_REQUEST_CONNECT_MS 60000u
// What a GET adds to the caller's time-out for its send.
#define LHTTP_GET_SEND_EXTRA_MS 15025u
// The largest response body held in memory (the cloud services' JSON answers are far smaller):
// a longer declared length, or a body growing past it, fails the request.
#define LHTTP_MEMORY_BODY_MAX_BYTES (16u << 20)

// ---- Requests

// GETs url (plain on port 80 unless it says otherwise; "https:" over TLS on 443) into buffer: the
// response as it was read (the status line and the header lines, each ending in CR LF, an empty
// line, then the body, de-chunked), cut to size - 1 bytes and always terminated. The response is
// read through the response reader: a body that ends before its framing says fails (2), but a
// response longer than the buffer is simply cut there (0). Whatever the status, 0: the caller
// judges it; status (when given) is the status, bodyAt (when given) where the body starts in
// buffer.
lprresult_t ProcessHTTPGet(LProcessInterface& p, const char* url, char* buffer, size_t size, utimems_t timeOutMs,
                           int* status = nullptr, size_t* bodyAt = nullptr);
// The GET on a connected socket (plain or TLS). A socket that is not open fails.
lprresult_t ProcessHTTPGetTemplated(LProcessInterface& p, LSSLSocketTCPRef s, const char* host, const char* path,
                                    char* buffer, size_t size, utimems_t timeOutMs, int* status = nullptr,
                                    size_t* bodyAt = nullptr);

// Downloads url into the file at path, reporting progress. followRedirect: one 3xx answer is
// followed (the scheme of where it leads decides between plain HTTP and TLS), never a second.
// The file at path is replaced only by a complete download; otherwise it stays as it was (no
// file when there was none).
// Plain HTTP on port 80 (an "https:" URL goes the way of ProcessHTTPSDownloadFile).
lprresult_t ProcessHTTPDownloadFile(LProcessInterface& p, const char* url, const char* path, bool followRedirect);
// TLS on port 443.
lprresult_t ProcessHTTPSDownloadFile(LProcessInterface& p, const char* url, const char* path, bool followRedirect);
// The download on a connected socket (plain or TLS).
lprresult_t ProcessHTTPDownloadFile(LProcessInterface& p, LSSLSocketTCPRef s, const char* url, const char* path,
                                    bool followRedirect);

// Sends verb url (TLS, port 443 unless the URL says otherwise) with extraHeaders (header lines
// joined by CR LF, none at the end; "" for none) and the body, and reads the response: status
// and body. 0 whatever the status: the caller judges it.
lprresult_t ProcessHTTPSRequest(LProcessInterface& p, const char* verb, const char* url, const char* extraHeaders,
                                const void* body, size_t bodyLength, int& status, LByteVector& response,
                                utimems_t sendTimeOutMs, utimems_t receiveTimeOutMs);
// The same on a connected socket.
lprresult_t ProcessHTTPRequestTemplated(LProcessInterface& p, LSSLSocketTCPRef s, const char* verb, const char* host,
                                        const char* path, const char* extraHeaders, const void* body,
                                        size_t bodyLength, int& status, LByteVector& response,
                                        utimems_t sendTimeOutMs, utimems_t receiveTimeOutMs);
// The request line, Host, Content-Length (also 0), the extra header lines and the empty line.
lprresult_t ProcessHTTPSendRequestHeadersTemplated(LProcessInterface& p, LSSLSocketTCPRef s, const char* verb,
                                                   const char* host, const char* path, uint64_t contentLength,
                                                   const char* extraHeaders, utimems_t timeOutMs);
// The status line, the headers and the body (the response reader's rules; at most
// LHTTP_MEMORY_BODY_MAX_BYTES). 0 whatever the status; what came of a body cut short stays in
// body.
lprresult_t ProcessHTTPReceiveResponseTemplated(LProcessInterface& p, LSSLSocketTCPRef s, int& status,
                                                LByteVector& body, utimems_t timeOutMs);

// POSTs postData (contentType; one extra header line or null) to url over TLS and puts the
// response's body into response (each header line of the answer is traced, its secrets hidden).
// 0 whatever the status.
lprresult_t ProcessHTTPSPost(LProcessInterface& p, const char* url, const char* postData,
                             LStringLongTemplate<char>& response, utimems_t timeOutMs, const char* contentType,
                             const char* extraHeader);

// ---- URL utilities

// Host (LSTR bytes; "name[:port]") and request path of url: a "//" starts the host again (so the
// scheme is dropped), the first single '/' starts the path (empty without one). False, traced,
// when the host or the path (at most maxPath characters) is too long, or either holds a blank or
// a control character (which would change the request itself).
bool LHTTPGetHostAndPath(const char* url, char* host, LStringLongTemplate<char>& path, size_t maxPath);
// The text before "://", the host (to the first '/', ':' or the end), the port (after a ':' to
// the next '/') and the rest after that '/'; each LSTR bytes. Without "://" the whole URL is the
// protocol and the rest is empty.
void ProcessHTTPSplitURL(const char* url, char* protocol, char* host, char* relativeURL, char* port);
// The URL one folder up (out: LSTR bytes): one trailing '/' dropped, then cut at the last '/'.
// Empty when nothing is left above the scheme and host; false for a URL that ends in "//".
bool LHTTPGetURLParent(char* out, const char* url);
// Where a redirect leads: location itself when it holds "://"; a location starting with '/' on
// the requested URL's scheme and host; otherwise location below the requested URL taken as a
// folder ("../" climbs one, "./" is dropped). False when a climb fails.
bool LHTTPResolveRedirection(LStringLongTemplate<char>& out, const char* requested, const char* location);
