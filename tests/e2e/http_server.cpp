/*
 * Serves the files under a root directory over HTTP on a loopback port, and misbehaves for chosen
 * paths as a test asks. A single thread accepts connections and finishes one before taking the
 * next: Handle reads the request head, Answer builds the complete response as a string, and Handle
 * or Send decides how much of it goes out and when. Tests set the rules and read the counters from
 * their own threads, so that shared state is guarded by mu_. Start has to come before BaseUrl,
 * because the port is known only then, and Stop ends the thread, even in the middle of a hold or a
 * stall.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// Bounds how long an idle or stalling server takes to notice stopping_.
constexpr int kPollMs = 50;
// Applies to each wait for more bytes, not to the whole request head.
constexpr int kRequestTimeoutMs = 5000;

// Returns -1 for anything but a hexadecimal digit, which UrlDecode uses to recognise a malformed
// escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a client that hung up
// into a false result; otherwise SIGPIPE would end the whole test process.
bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

/// Reads up to the blank line that ends the request head.
bool ReadHead(int fd, std::string* head) {
  char buf[4096];
  // The whole text is searched again after each read, as the blank line may be split between two
  // of them.
  while (head->find("\r\n\r\n") == std::string::npos) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, kRequestTimeoutMs) <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    head->append(buf, static_cast<size_t>(n));
    // Gives up on a head above 65536 bytes, so a client that never sends the blank line cannot
    // make it grow without end.
    if (head->size() > (1 << 16)) return false;
  }
  return true;
}

// Finds the first header of that name regardless of case, and gives the empty text if there is
// none: "range: bytes=5-" asked for as "Range" gives "bytes=5-".
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::istringstream in(head);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    // A colon at any other position cannot belong to this name, and the comparison below relies on
    // equal lengths.
    if (colon == std::string::npos || colon != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < colon; ++i) same = same && std::tolower(line[i]) == std::tolower(name[i]);
    if (!same) continue;
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    return line.substr(v);
  }
  return std::string();
}

// Each line in headers must bring its own CR LF, since the blank line that starts the body follows
// right after "Connection: close".
std::string Status(int code, const char* reason, const std::string& headers, const std::string& body) {
  std::string r = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n";
  r += headers;
  r += "Connection: close\r\n\r\n";
  return r + body;
}

}  // namespace

std::string UrlDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text. An incomplete or malformed escape such as "%4" or
    // "%zz" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The slash stays as it is, so a whole path can be passed at once; a space, 0x20, becomes "%20".
std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that the shift below yields an index from 0 to 15 for bytes from 0x80 up as well.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

HttpServer::HttpServer(std::string root, std::string address) : root_(std::move(root)), address_(std::move(address)) {}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Start() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system choose a free one, so servers in parallel tests do not collide;
  // getsockname reads the choice back below.
  addr.sin_port = 0;
  // Accepts only addresses whose first octet is 127, which keeps the server unreachable from other
  // machines.
  if (::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    throw std::runtime_error("not a loopback address: " + address_);
  }
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    throw std::runtime_error("bind/listen on " + address_ + " failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Cleared before the thread starts, or Serve would return at once when the server is started
  // again after a Stop. The socket already listens, so clients may connect as soon as Start
  // returns.
  stopping_ = false;
  thread_ = std::thread([this] { Serve(); });
}

// May be called repeatedly, as the destructor does after an explicit Stop: the thread is then no
// longer joinable and the descriptor is -1.
void HttpServer::Stop() {
  {
    // The flag changes under the lock because Send tests it there before sleeping; without the
    // lock the notification could fall between test and sleep and be lost.
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  hold_changed_.notify_all();
  // The thread has to end before the socket is closed, since Serve still polls that descriptor.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

std::string HttpServer::BaseUrl() const { return "http://" + address_ + ":" + std::to_string(port_) + "/"; }

void HttpServer::FailOnce(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  // A set, so marking a path twice before it is requested still makes only one request fail.
  fail_once_.insert(path);
}

void HttpServer::FailAlways(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_always_.insert(path);
}

void HttpServer::NoContentLength(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  no_length_.insert(path);
}

void HttpServer::Redirect(const std::string& path, const std::string& target) {
  std::lock_guard<std::mutex> lock(mu_);
  redirects_[path] = target;
}

void HttpServer::CutOnce(const std::string& path, size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // Counts bytes of the body; the head is sent in full.
  cut_once_[path] = bytes;
}

void HttpServer::Stall(const std::string& path, int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  // Stays in force for each later GET of the path, unlike a cut, which is used up.
  stall_[path] = ms;
}

void HttpServer::SetRequestHook(RequestHook hook) {
  std::lock_guard<std::mutex> lock(mu_);
  hook_ = std::move(hook);
}

// There is one hold at a time, and a second call replaces a first one not yet reached. released_
// is reset because an earlier Release would otherwise end the new hold immediately.
void HttpServer::HoldOnce(const std::string& path, size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  hold_path_ = path;
  hold_bytes_ = bytes;
  released_ = false;
}

// False means the time ran out before a request reached the hold.
bool HttpServer::WaitUntilHeld(int seconds) {
  std::unique_lock<std::mutex> lock(mu_);
  return hold_changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return holding_; });
}

bool HttpServer::Holding() {
  std::lock_guard<std::mutex> lock(mu_);
  return holding_;
}

void HttpServer::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    // Also drops a hold that no request has reached yet.
    hold_path_.clear();
  }
  hold_changed_.notify_all();
}

void HttpServer::Send(int fd, const std::string& method, const std::string& path, const std::string& answer) {
  size_t held = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (method == "GET" && !hold_path_.empty() && path == hold_path_) {
      // Cleared when the hold takes effect, so the next GET of the path is answered normally.
      hold_path_.clear();
      size_t body = answer.find("\r\n\r\n");
      // Head, blank line and hold_bytes_ of the body: with the blank line found at 100 and 10
      // bytes to hold after, 114 bytes go out first, or the whole answer if it is shorter.
      held = body == std::string::npos ? answer.size() : std::min(answer.size(), body + 4 + hold_bytes_);
    }
  }
  if (held == 0) {
    SendAll(fd, answer);
    return;
  }
  SendAll(fd, answer.substr(0, held));
  std::unique_lock<std::mutex> lock(mu_);
  // Set only after the first part was sent, so a test that WaitUntilHeld wakes knows those bytes
  // have been handed to the socket. The wait below gives up mu_, which lets Release and Stop take
  // it.
  holding_ = true;
  hold_changed_.notify_all();
  hold_changed_.wait(lock, [this] { return released_ || stopping_.load(); });
  holding_ = false;
}

int HttpServer::RequestCount(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

int HttpServer::TotalRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  return total_;
}

// While one connection is held or stalled, others wait in the listen queue.
void HttpServer::Serve() {
  while (!stopping_) {
    struct pollfd p = {listen_fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, kPollMs);
    // Timeouts and errors both lead back to the loop condition, where stopping_ is checked.
    if (ready <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Handle(fd);
    ::close(fd);
  }
}

void HttpServer::Handle(int fd) {
  std::string head;
  // A request whose head never completes gets no answer and is not counted.
  if (!ReadHead(fd, &head)) return;
  std::string request_line = head.substr(0, head.find("\r\n"));
  std::istringstream words(request_line);
  std::string method, target;
  words >> method >> target;
  size_t query = target.find('?');
  // The query is cut off before decoding, so rules, counters and the hook all see the bare decoded
  // path; an encoded question mark stays part of it.
  if (query != std::string::npos) target.resize(query);
  std::string path = UrlDecode(target);
  RequestHook hook;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++counts_[path];
    ++total_;
    // Copied so that it can be called without the lock. A hook that calls back into the server, to
    // add a rule for example, would otherwise block on mu_.
    hook = hook_;
  }
  // Runs before the answer is built, so files or rules it changes already apply to this request.
  if (hook) hook(path);
  std::string answer = Answer(method, path, HeaderValue(head, "Range"));
  // The blank line is always found, as each answer comes from Status, which writes one.
  size_t body = answer.find("\r\n\r\n") + 4;
  size_t keep = answer.size();
  int stall_ms = 0;
  if (method == "GET") {
    std::lock_guard<std::mutex> lock(mu_);
    auto cut = cut_once_.find(path);
    if (cut != cut_once_.end()) {
      // The Content-Length in the head still names the full size, which is how the client notices
      // the cut. With the body at 120 and a cut of 10, 130 bytes go out.
      keep = std::min(keep, body + cut->second);
      cut_once_.erase(cut);
    }
    auto stall = stall_.find(path);
    if (stall != stall_.end()) {
      // Only the head is sent before the stall, even if a cut would have allowed some of the body.
      keep = std::min(keep, body);
      stall_ms = stall->second;
    }
  }
  // Only a complete answer without a stall goes through Send, so a hold does not apply to one that
  // is shortened or stalled.
  if (keep == answer.size() && stall_ms == 0) {
    Send(fd, method, path, answer);
  } else {
    SendAll(fd, answer.substr(0, keep));
  }
  // A stall ends early when the client hangs up.
  for (int waited = 0; waited < stall_ms && !stopping_; waited += kPollMs) {
    struct pollfd p = {fd, POLLIN, 0};
    char sink[256];
    // A read without bytes means the client has hung up; anything it still sends is thrown away.
    if (::poll(&p, 1, kPollMs) > 0 && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
  // Every answer ends the connection; without a length that ends the body.
  ::shutdown(fd, SHUT_WR);
}

// The rules apply in a fixed order: unknown method, failure, redirect, then the file itself. A
// path marked to fail therefore fails even if it also has a redirect.
std::string HttpServer::Answer(const std::string& method, const std::string& path, const std::string& range) {
  if (method != "GET" && method != "HEAD") return Status(501, "Not Implemented", "Content-Length: 0\r\n", "");
  bool no_length = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // erase both tests for and uses up the single failure. For a path that always fails it is not
    // evaluated, so its single mark remains.
    if (fail_always_.count(path) || fail_once_.erase(path))
      return Status(503, "Service Unavailable", "Content-Length: 0\r\nRetry-After: 0\r\n", "");
    // Leaves out the length in the answers below that send a file, so the client learns the end of
    // the body from the closed connection.
    no_length = no_length_.count(path) > 0;
    auto to = redirects_.find(path);
    if (to != redirects_.end())
      return Status(301, "Moved Permanently", "Location: " + to->second + "\r\nContent-Length: 0\r\n", "");
  }
  // A directory is answered with its index.html.
  std::string file = root_ + path + (!path.empty() && path.back() == '/' ? "index.html" : "");
  struct stat st;
  // The slash added for the test also catches a path that ends in "/..". The path is already
  // decoded, so escaped dots are seen here as well.
  if ((path + "/").find("/../") != std::string::npos || path.empty() || path[0] != '/' || ::stat(file.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    std::string body = "not found\n";
    return Status(404, "Not Found", "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                  method == "HEAD" ? "" : body);
  }
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string type = "Content-Type: application/octet-stream\r\n";

  // "bytes=N-" as Wget sends it for --continue.
  long long from = -1;
  // Only the open form counts: "bytes=5-9" is ignored and gets the whole file with 200. An empty
  // range fails the prefix test, so back is not called on it.
  if (range.rfind("bytes=", 0) == 0 && range.back() == '-') {
    try {
      // stoll stops at the dash, so "100-" gives 100. Text without a number throws and leaves the
      // range ignored.
      from = std::stoll(range.substr(6));
    } catch (...) {
      from = -1;
    }
  }
  if (from >= 0) {
    long long size = static_cast<long long>(body.size());
    if (from >= size)
      return Status(416, "Requested Range Not Satisfiable",
                    "Content-Range: bytes */" + std::to_string(size) + "\r\nContent-Length: 0\r\n", "");
    // With 10 bytes and a start at 4, the part is 6 bytes long and the header says "bytes 4-9/10";
    // the last position is inclusive.
    std::string part = body.substr(static_cast<size_t>(from));
    std::string headers = type + "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) +
                          "/" + std::to_string(size) + "\r\n";
    if (!no_length) headers += "Content-Length: " + std::to_string(part.size()) + "\r\n";
    return Status(206, "Partial Content", headers, method == "HEAD" ? "" : part);
  }
  std::string headers = type;
  // A HEAD request gets the same length as a GET, though its body is left out.
  if (!no_length) headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return Status(200, "OK", headers, method == "HEAD" ? "" : body);
}

}  // namespace e2e
