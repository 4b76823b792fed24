// test-wget: a stand-in for GNU Wget in the Win32 build's whole-program
// tests, never for users (they run the real Wget for Windows). It fetches
// http:// URLs from the tests' own server with Winsock and writes a log in
// the words and line forms of Wget 1.21 in the C locale, as Wget for
// Windows does: text-mode line ends (CR LF), and a host's port joined with
// '+' in the directory it makes. Of Wget's options it knows those the tests
// give:
//   -i/--input-file  -a/--append-output  -o/--output-file
//   -P/--directory-prefix  -x/--force-directories  -c/--continue
//   -t/--tries  -w/--wait  --waitretry  -T/--timeout  --no-config  --no-proxy
//   -Y/--proxy (on or off: no proxy is used either way)
// Like Wget it follows redirects (saving under the first URL's name),
// retries neither an HTTP error, a refused connection nor a host it cannot
// resolve, and retries a connection that ends early or times out while
// tries are left; a name too long for the file system is shortened. With
// NORVEX_TEST_WGET_ALIVE set to a directory, the file <pid>.alive is held
// there for as long as the process lives, so that a test can see it end.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The settings of one run, filled by Parse and then only read, apart from the URLs of an input
// file that main adds after those of the command line.
struct Options {
  std::vector<std::string> urls;
  std::string input_file;
  // Empty means the log goes to standard error, and log_append then has no effect.
  std::string log_file;
  bool log_append = true;
  std::string prefix;
  bool force_directories = false;
  bool resume = false;
  // main turns zero or less back into 20.
  int tries = 20;
  int wait_seconds = 0;
  // Zero means no limit, since a receive timeout of 0 ms makes Winsock wait for as long as it
  // takes.
  int timeout_seconds = 900;
};

// --- the log -------------------------------------------------------------

HANDLE g_log = INVALID_HANDLE_VALUE;

// Each line goes out at once, with the CR LF of a text-mode stream, so that
// a killed run leaves what it had written.
void Log(const std::string& text) {
  // Callers pass a bare '\n'; a '\r' of their own would come out doubled.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  DWORD n = 0;
  // Until main has opened a log file, and throughout when none is named, the text goes to standard
  // error; with no such handle it is dropped.
  HANDLE h = g_log != INVALID_HANDLE_VALUE ? g_log : ::GetStdHandle(STD_ERROR_HANDLE);
  if (h && h != INVALID_HANDLE_VALUE) ::WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
}

// Local time as "2026-12-22 01:47:30", the form used both before a URL and ahead of a result.
std::string Now() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return buf;
}

std::string Rate(uint64_t bytes, double seconds) {
  // A fetch from the tests' own server can end within the clock's grain; counting it as one
  // millisecond at least avoids a division by zero.
  if (seconds < 0.001) seconds = 0.001;
  double rate = bytes / seconds;
  const char* unit = "B/s";
  if (rate >= 1024 * 1024) {
    rate /= 1024 * 1024;
    unit = "MB/s";
  } else if (rate >= 1024) {
    rate /= 1024;
    unit = "KB/s";
  }
  char buf[32];
  // Three digits or more go without decimals: 693248 bytes in one second is "677 KB/s", 1536 bytes
  // "1.50 KB/s".
  std::snprintf(buf, sizeof buf, rate >= 100 ? "%.0f %s" : "%.2f %s", rate, unit);
  return buf;
}

// A steady counter, not the time of day, so a change of the clock does not upset a duration. Its
// start means nothing; use differences.
double Seconds() {
  // The frequency is fixed while the system runs, so it is asked for once.
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// --- names ---------------------------------------------------------------

struct Url {
  std::string text;  // as requested and logged
  std::string host;
  std::string port = "80";
  // True even for a written ":80", as the port then shows in the directory name and is carried
  // into a redirect to a bare path.
  bool explicit_port = false;
  std::string path;  // with its leading '/', escaped as sent
};

// -1 for a character that is no hex digit, which LocalPart uses to tell an escape from a plain
// percent sign.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes a request may not carry as they are, as Wget escapes them.
std::string EscapeForRequest(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Taken as unsigned, or bytes from 128 up would be negative, fall under the first test and index
  // outside kDigits.
  for (unsigned char c : text) {
    // A '%' is not in the list, so a URL already escaped stays as it is: "a b" becomes "a%20b",
    // and "a%20b" is left alone.
    if (c <= 32 || c >= 127 || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
        c == '|' || c == '}') {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool ParseUrl(const std::string& text, Url* url) {
  std::string rest = text;
  if (rest.compare(0, 7, "http://") != 0) return false;
  rest = rest.substr(7);
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  // A URL with no slash after the host asks for "/", so path has its leading slash in every case;
  // LocalName relies on that when it drops the first byte.
  url->path = EscapeForRequest(slash == std::string::npos ? "/" : rest.substr(slash));
  size_t colon = authority.rfind(':');
  url->host = authority.substr(0, colon);
  if (colon != std::string::npos) {
    url->port = authority.substr(colon + 1);
    url->explicit_port = true;
  }
  if (url->host.empty()) return false;
  url->text = "http://" + authority + url->path;
  return true;
}

// A part of a name as Wget for Windows writes it: the percent escapes
// decoded, and what Windows names cannot hold escaped again.
std::string LocalPart(const std::string& part) {
  std::string decoded;
  for (size_t i = 0; i < part.size(); ++i) {
    // Both digits must lie within the part; "%4" at its end, or "%zz", is kept as written.
    if (part[i] == '%' && i + 2 < part.size() && Hex(part[i + 1]) >= 0 && Hex(part[i + 2]) >= 0) {
      decoded += static_cast<char>(Hex(part[i + 1]) * 16 + Hex(part[i + 2]));
      i += 2;
    } else {
      decoded += part[i];
    }
  }
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : decoded) {
    // Decoding "a%2Fb" yields a slash, which is escaped again here, so one part of a URL cannot
    // turn into two parts of a path.
    if (c < 32 || c == 127 || std::strchr("\\|/:\"*<>", c)) {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else if (c == '?') {
      out += '@';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The file a URL is saved to, with '/' between the parts as Wget writes it.
std::string LocalName(const Options& o, const Url& url) {
  std::vector<std::string> parts;
  std::string path = url.path.substr(1);
  size_t start = 0;
  // Splits at each slash, keeping empty parts: "dir//a.zip" gives "dir", "" and "a.zip", and a
  // path that ends in a slash has an empty last part.
  for (;;) {
    size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.back().empty()) parts.back() = "index.html";
  std::string name = o.prefix.empty() || o.prefix == "." ? "" : o.prefix + "/";
  // Without this option the directories of the URL are dropped and just its last part is used.
  // With it, empty parts are passed over, so a double slash makes no nameless directory.
  if (o.force_directories) {
    name += url.host + (url.explicit_port ? "+" + url.port : "") + "/";
    for (size_t i = 0; i + 1 < parts.size(); ++i)
      if (!parts[i].empty()) name += LocalPart(parts[i]) + "/";
  }
  // A name too long for the file system is shortened, as Wget does (to
  // 255 bytes less its room of 19 for endings), and so is one whose whole
  // path would pass what Win32 takes (259 bytes).
  std::string last = LocalPart(parts.back()).substr(0, 236);
  char full[1024];
  DWORD n = ::GetFullPathNameA((name + last).c_str(), sizeof full, full, nullptr);
  // GetFullPathNameA returns the length without the closing zero when the path fits the buffer. A
  // path of 270 bytes loses 11 from its last part and ends at 259. When the last part is too short
  // to give up that much, the name is left as it was.
  if (n >= MAX_PATH && n < sizeof full && n - (MAX_PATH - 1) < last.size())
    last.resize(last.size() - (n - (MAX_PATH - 1)));
  return name + last;
}

void MakeDirectories(const std::string& name) {
  // For "files/h/a.zip" this makes "files", then "files/h"; the last part is the file itself.
  // Results are not looked at, because a directory that already exists also counts as a failure,
  // and a real one shows when the file is opened.
  for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
    ::CreateDirectoryA(name.substr(0, at).c_str(), nullptr);
}

// -1 for a missing file or a directory, so that Fetch can tell those from an empty file, which is
// 0.
int64_t SizeOf(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// --- HTTP ----------------------------------------------------------------

enum class Outcome { kSaved, kComplete, kHttpError, kRefused, kUnknownHost, kNetwork, kRetry };

// Resolves the host when it is a name and connects, logging as Wget does;
// *failed tells why there is no socket.
SOCKET Connect(const Url& url, int timeout_seconds, Outcome* failed) {
  // Gives back a connected socket that the caller must close, or INVALID_SOCKET with *failed set;
  // *failed is left alone on success.
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // Tried as a numeric address first: that needs no lookup, and such a host gets no "Resolving"
  // line.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const bool numeric = ::getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found) == 0;
  if (numeric) {
    Log("Connecting to " + url.host + ":" + url.port + "... ");
  } else {
    Log("Resolving " + url.host + " (" + url.host + ")... ");
    hints.ai_flags = 0;
    if (::getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found) != 0 || !found) {
      Log("failed: Name or service not known.\nwget: unable to resolve host address '" + url.host + "'\n");
      *failed = Outcome::kUnknownHost;
      return INVALID_SOCKET;
    }
    // The address is stored in network order, so its bytes lie in memory in the order they are
    // written. The cast holds because the hints ask for AF_INET alone.
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(
        &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    const std::string address = std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) +
                                "." + std::to_string(ip[3]);
    Log(address + "\n");
    Log("Connecting to " + url.host + " (" + url.host + ")|" + address + "|:" + url.port + "... ");
  }
  SOCKET s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  int connected = s == INVALID_SOCKET ? SOCKET_ERROR : ::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen));
  // Read at once, since a later call may overwrite the last error.
  int error = ::WSAGetLastError();
  ::freeaddrinfo(found);
  if (connected == SOCKET_ERROR) {
    // A refusal is final for main, while any other failure to connect is worth another try.
    const bool refused = error == WSAECONNREFUSED;
    Log(std::string("failed: ") + (refused ? "Connection refused" : "Connection timed out") + ".\n");
    if (s != INVALID_SOCKET) ::closesocket(s);
    *failed = refused ? Outcome::kRefused : Outcome::kRetry;
    return INVALID_SOCKET;
  }
  // Winsock takes the timeout as milliseconds in a DWORD. It bounds each recv, not the whole
  // transfer, and does not bind the connect above.
  DWORD ms = static_cast<DWORD>(timeout_seconds) * 1000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  return s;
}

bool SendAll(SOCKET s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take fewer bytes than it was offered, so the rest is sent from where it stopped.
    int n = ::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string Header(const std::string& head, const std::string& name) {
  size_t at = 0;
  // Starts from the first line end, so the status line is never taken for a header. Fetch leaves
  // one CR LF at the end of head, which gives the last header an end to be found.
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    size_t colon = head.find(':', at);
    size_t end = head.find("\r\n", at);
    // The colon found may belong to a later line; then this line has none and is passed over.
    if (colon == std::string::npos || colon > end) continue;
    std::string key = head.substr(at, colon - at);
    // Header names match in any case, and the first match wins. A missing header and an empty one
    // both come back as "".
    if (_stricmp(key.c_str(), name.c_str()) != 0) continue;
    size_t value = head.find_first_not_of(' ', colon + 1);
    return head.substr(value, end - value);
  }
  return "";
}

std::string Kilo(int64_t bytes) {
  char buf[32];
  // Sizes below 1 MiB are cut to whole kilobytes: 1536 bytes is "1K", while 1572864 is "1.5M".
  if (bytes >= 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1fM", bytes / (1024.0 * 1024.0));
  else std::snprintf(buf, sizeof buf, "%lldK", static_cast<long long>(bytes / 1024));
  return buf;
}

// A name between the quotes of a log line, escaped as Wget's quoting does.
std::string Quoted(const std::string& name) {
  // An apostrophe or backslash gets a backslash and a control byte three octal digits, a tab
  // becoming "\011". Bytes above 127 pass as they are.
  std::string out = "'";
  for (unsigned char c : name) {
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

// The URL a Location header leads to.
bool Follow(const Url& from, const std::string& location, Url* to) {
  if (location.compare(0, 7, "http://") == 0) return ParseUrl(location, to);
  if (location.empty() || location[0] != '/') return false;
  return ParseUrl("http://" + from.host + (from.explicit_port ? ":" + from.port : "") + location, to);
}

// Counts saved files. A try that was cut short adds nothing, and a resumed file adds just the
// bytes its last try fetched.
struct Totals {
  int files = 0;
  uint64_t bytes = 0;
  double seconds = 0;
};

// One try of one URL.
// One try of one URL, its redirects followed.
Outcome Fetch(const Options& o, const Url& first, const std::string& local, Totals* totals) {
  // url moves on with each redirect, while local stays the name made from the first URL.
  Url url = first;
  for (int redirects = 0;; ++redirects) {
    Outcome failed = Outcome::kRetry;
    SOCKET s = Connect(url, o.timeout_seconds, &failed);
    if (s == INVALID_SOCKET) return failed;
    Log("connected.\n");
    // Measured on every try, so with -c a retry after a cut goes on from where the file now ends.
    // Without it the file is started over.
    const int64_t have = o.resume ? SizeOf(local) : -1;
    std::string request = "GET " + url.path + " HTTP/1.1\r\nUser-Agent: Wget/1.21.3 (test-wget)\r\nAccept: */*\r\n"
                          "Accept-Encoding: identity\r\nHost: " + url.host + ":" + url.port + "\r\nConnection: close\r\n";
    if (have > 0) request += "Range: bytes=" + std::to_string(have) + "-\r\n";
    request += "\r\n";
    if (!SendAll(s, request)) {
      ::closesocket(s);
      Log("Write failed.\n");
      return Outcome::kRetry;
    }
    Log("HTTP request sent, awaiting response... ");
    std::string head;
    char buf[16384];
    size_t head_end = std::string::npos;
    // The head may arrive in several pieces, with its blank line split between two of them, so all
    // that has come so far is searched.
    while ((head_end = head.find("\r\n\r\n")) == std::string::npos) {
      int n = ::recv(s, buf, sizeof buf, 0);
      if (n <= 0) {
        ::closesocket(s);
        Log("No data received.\n");
        return Outcome::kRetry;
      }
      head.append(buf, static_cast<size_t>(n));
    }
    // The last read may hold the start of the body as well. It has to be taken out before head is
    // cut, or those bytes would be lost.
    std::string body = head.substr(head_end + 4);
    head.resize(head_end + 2);
    const std::string status_line = head.substr(0, head.find("\r\n"));
    const size_t sp = status_line.find(' ');
    // "HTTP/1.1 404 Not Found" gives 404 and the reason "Not Found"; a line without a space gives
    // 0, which ends as an HTTP error.
    const int status = sp == std::string::npos ? 0 : std::atoi(status_line.c_str() + sp + 1);
    const size_t sp2 = sp == std::string::npos ? std::string::npos : status_line.find(' ', sp + 1);
    const std::string reason = sp2 == std::string::npos ? "" : status_line.substr(sp2 + 1);
    Log(std::to_string(status) + " " + reason + "\n");
    const std::string location = Header(head, "Location");
    Url next;
    // Twenty redirects are followed. One more falls through to the error below, so a loop of them
    // comes to an end.
    if (status >= 301 && status <= 308 && status != 304 && !location.empty() && redirects < 20 &&
        Follow(url, location, &next)) {
      ::closesocket(s);
      Log("Location: " + location + " [following]\n");
      url = next;
      Log("--" + Now() + "--  " + url.text + "\n");
      continue;
    }
    // The server has nothing past the bytes already here. This counts as a complete file and not
    // as an error, and is not added to the totals.
    if (status == 416 && have > 0) {
      ::closesocket(s);
      Log("\n    The file is already fully retrieved; nothing to do.\n\n");
      return Outcome::kComplete;
    }
    if (status != 200 && status != 206) {
      ::closesocket(s);
      Log(Now() + " ERROR " + std::to_string(status) + ": " + reason + ".\n\n");
      return Outcome::kHttpError;
    }
    const std::string length_text = Header(head, "Content-Length");
    // -1 stands for a length the server did not give; the body then ends where the connection
    // does.
    const int64_t length = length_text.empty() ? -1 : std::atoll(length_text.c_str());
    // A server may answer a range request with 200 and the whole file. That is not partial, and
    // the old bytes are replaced, not added to.
    const bool partial = status == 206 && have > 0;
    // With 100 bytes here and 50 in the answer, the total is 150; the log counts the whole file,
    // not the piece.
    const int64_t total = partial && length >= 0 ? have + length : length;
    const std::string type_text = Header(head, "Content-Type");
    const std::string type = type_text.empty() ? "" : " [" + type_text + "]";
    if (length < 0) Log("Length: unspecified" + type + "\n");
    else if (partial) Log("Length: " + std::to_string(total) + ", " + std::to_string(length) + " remaining" + type + "\n");
    else Log("Length: " + std::to_string(length) + (length >= 1024 ? " (" + Kilo(length) + ")" : "") + type + "\n");
    Log("Saving to: " + Quoted(local) + "\n\n");

    // Reached after a 200 or 206 alone, so a failed request leaves no directory and no empty file
    // behind.
    MakeDirectories(local);
    // With FILE_APPEND_DATA as the access, each write lands at the end of the file, so a resumed
    // one needs no seek.
    HANDLE out = ::CreateFileA(local.c_str(), partial ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, partial ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      ::closesocket(s);
      Log(local + ": Permission denied\n");
      return Outcome::kNetwork;
    }
    const double start = Seconds();
    int64_t got = 0;
    auto write = [&](const char* data, size_t size) {
      DWORD n = 0;
      ::WriteFile(out, data, static_cast<DWORD>(size), &n, nullptr);
      got += static_cast<int64_t>(size);
    };
    if (!body.empty()) write(body.data(), body.size());
    bool cut = false;
    bool timed_out = false;
    while (length < 0 || got < length) {
      int n = ::recv(s, buf, sizeof buf, 0);
      if (n == 0) {
        // A close by the server is the normal end when no length was given, and a broken transfer
        // when one was.
        cut = length >= 0;
        break;
      }
      if (n < 0) {
        cut = true;
        timed_out = ::WSAGetLastError() == WSAETIMEDOUT;
        break;
      }
      write(buf, static_cast<size_t>(n));
    }
    ::CloseHandle(out);
    ::closesocket(s);
    const double seconds = Seconds() - start;
    Log("     0K" + std::string(55, ' ') + "100% " + Rate(static_cast<uint64_t>(got), seconds) + "\n\n");
    const int64_t done = (partial ? have : 0) + got;
    if (cut) {
      // The line is left open here: main ends it with "Retrying." or "Giving up.".
      Log(Now() + " (" + Rate(static_cast<uint64_t>(got), seconds) + ") - " +
          (timed_out ? "Read error at byte " + std::to_string(done) + "/" + std::to_string(total) + " (Connection timed out). "
                     : "Connection closed at byte " + std::to_string(done) + ". "));
      return Outcome::kRetry;
    }
    // With a known length the size reads "[5/5]", without one "[5]".
    Log(Now() + " (" + Rate(static_cast<uint64_t>(got), seconds) + ") - " + Quoted(local) + " saved [" +
        std::to_string(done) + (length >= 0 ? "/" + std::to_string(total) : "") + "]\n\n");
    totals->files += 1;
    totals->bytes += static_cast<uint64_t>(got);
    totals->seconds += seconds;
    return Outcome::kSaved;
  }
}

// --- the command line ----------------------------------------------------

bool TakesValue(const std::string& name) {
  // Parse asks this before it takes the next argument as a value. A new option with a value must
  // be named here as well as in Apply, or its value would be read as a URL.
  for (const char* n : {"input-file", "append-output", "output-file", "directory-prefix", "tries", "wait", "waitretry",
                        "timeout", "proxy"})
    if (name == n) return true;
  return false;
}

// False means an unknown name. -a and -o share one log file, so the later of them decides both the
// name and whether it is appended to. The options in the last list are accepted and change
// nothing.
bool Apply(Options* o, const std::string& name, const std::string& value) {
  if (name == "input-file") o->input_file = value;
  else if (name == "append-output") o->log_file = value, o->log_append = true;
  else if (name == "output-file") o->log_file = value, o->log_append = false;
  else if (name == "directory-prefix") o->prefix = value;
  else if (name == "force-directories") o->force_directories = true;
  else if (name == "continue") o->resume = true;
  else if (name == "tries") o->tries = std::atoi(value.c_str());
  else if (name == "wait") o->wait_seconds = std::atoi(value.c_str());
  else if (name == "timeout") o->timeout_seconds = std::atoi(value.c_str());
  else if (name == "waitretry" || name == "no-config" || name == "no-proxy" || name == "proxy") return true;
  else return false;
  return true;
}

bool Parse(int argc, char** argv, Options* o) {
  static const struct {
    char letter;
    const char* name;
  } kShort[] = {{'i', "input-file"}, {'a', "append-output"}, {'o', "output-file"}, {'P', "directory-prefix"},
                {'x', "force-directories"}, {'c', "continue"}, {'t', "tries"}, {'w', "wait"}, {'T', "timeout"}, {'Y', "proxy"}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.compare(0, 2, "--") == 0 && arg.size() > 2) {
      size_t eq = arg.find('=');
      // In "--tries=3" the '=' is at 7, so the name is the 5 bytes from 2 on.
      std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      std::string value;
      if (eq != std::string::npos) value = arg.substr(eq + 1);
      else if (TakesValue(name) && i + 1 < argc) value = argv[++i];
      if (!Apply(o, name, value)) {
        std::fprintf(stderr, "wget: unrecognized option '%s'\n", arg.c_str());
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      const char* name = nullptr;
      for (const auto& s : kShort)
        if (s.letter == arg[1]) name = s.name;
      if (!name) {
        std::fprintf(stderr, "wget: invalid option -- '%c'\n", arg[1]);
        return false;
      }
      std::string value = arg.substr(2);
      // "-t3" and "-t 3" come to the same; for an option without a value, the next argument is
      // left alone.
      if (TakesValue(name) && value.empty() && i + 1 < argc) value = argv[++i];
      // The result needs no check, as every name in kShort is one that Apply knows.
      Apply(o, name, value);
    } else {
      o->urls.push_back(arg);
    }
  }
  return true;
}

// *ok is false just when the file cannot be opened; an empty file is fine and gives no URLs.
std::vector<std::string> ReadUrls(const std::string& name, bool* ok) {
  std::vector<std::string> urls;
  FILE* f = std::fopen(name.c_str(), "rb");
  *ok = f != nullptr;
  if (!f) return urls;
  std::string line;
  // The second condition lets the loop run once more at the end of the file, so a last line
  // without a line end still counts. CR and LF each end a line, and the empty line between them is
  // passed over.
  for (int c; (c = std::fgetc(f)) != EOF || !line.empty();) {
    if (c == EOF || c == '\n' || c == '\r') {
      size_t a = line.find_first_not_of(" \t"), b = line.find_last_not_of(" \t");
      if (a != std::string::npos) urls.push_back(line.substr(a, b - a + 1));
      line.clear();
      if (c == EOF) break;
    } else {
      line += static_cast<char>(c);
    }
  }
  std::fclose(f);
  return urls;
}

}  // namespace

int main(int argc, char** argv) {
  char alive_dir[MAX_PATH];
  DWORD alive = ::GetEnvironmentVariableA("NORVEX_TEST_WGET_ALIVE", alive_dir, sizeof alive_dir);
  // The call gives 0 for an unset variable and the size it needs for a value too long for the
  // buffer; in both cases no file is made.
  if (alive > 0 && alive < sizeof alive_dir) {
    // The process id keeps runs that overlap from sharing a file.
    std::string name = std::string(alive_dir) + "\\" + std::to_string(::GetCurrentProcessId()) + ".alive";
    // left open until the end, however it comes
    ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                  FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }
  Options o;
  if (!Parse(argc, argv, &o)) return 2;
  // Opened before the input file is read, so that a message about a missing list lands in the log.
  if (!o.log_file.empty()) {
    g_log = ::CreateFileA(o.log_file.c_str(), o.log_append ? FILE_APPEND_DATA : GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, o.log_append ? OPEN_ALWAYS : CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (g_log == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "%s: Permission denied\n", o.log_file.c_str());
      return 3;
    }
  }
  if (!o.input_file.empty()) {
    bool ok = false;
    std::vector<std::string> more = ReadUrls(o.input_file, &ok);
    if (!ok) {
      Log(o.input_file + ": No such file or directory\nNo URLs found in " + o.input_file + ".\n");
      return 1;
    }
    o.urls.insert(o.urls.end(), more.begin(), more.end());
  }
  WSADATA wsa;
  ::WSAStartup(MAKEWORD(2, 2), &wsa);
  int status = 0;
  Totals totals;
  const double start = Seconds();
  for (size_t u = 0; u < o.urls.size(); ++u) {
    // The pause falls between URLs: none before the first, and none between the tries of one.
    if (u > 0 && o.wait_seconds > 0) ::Sleep(static_cast<DWORD>(o.wait_seconds) * 1000);
    Url url;
    if (!ParseUrl(o.urls[u], &url)) {
      Log(o.urls[u] + ": Unsupported scheme.\n");
      // The exit status keeps the gravest result: 8 for an HTTP error beats 4 for a network
      // failure, and either replaces this 1, whatever the order of the URLs.
      status = status ? status : 1;
      continue;
    }
    // Worked out once per URL, so every try writes to the same file and -c finds what an earlier
    // one left.
    const std::string local = LocalName(o, url);
    const int tries = o.tries <= 0 ? 20 : o.tries;
    for (int attempt = 1;; ++attempt) {
      Log("--" + Now() + "--  " + (attempt > 1 ? "(try: " + std::to_string(attempt) + ")  " : "") + url.text + "\n");
      Outcome r = Fetch(o, url, local, &totals);
      if (r == Outcome::kHttpError) status = 8;
      if (r == Outcome::kRefused || r == Outcome::kUnknownHost) status = status == 8 ? 8 : 4;
      // Only kRetry leads to another try; every other outcome is final for this URL.
      if (r != Outcome::kRetry) break;
      // With -t 1 the first failed try already gives up.
      if (attempt >= tries) {
        Log("Giving up.\n\n");
        status = status == 8 ? 8 : 4;
        break;
      }
      Log("Retrying.\n\n");
    }
  }
  // No summary is written when nothing was saved. The download time is cut to whole seconds, so a
  // quick run shows "0s".
  if (totals.files > 0) {
    char wall[32];
    std::snprintf(wall, sizeof wall, "%.3fs", Seconds() - start);
    Log("FINISHED --" + Now() + "--\nTotal wall clock time: " + wall + "\nDownloaded: " + std::to_string(totals.files) +
        " files, " + std::to_string(totals.bytes) + " in " + std::to_string(static_cast<int>(totals.seconds)) + "s (" +
        Rate(totals.bytes, totals.seconds) + ")\n");
  }
  ::WSACleanup();
  return status;
}
