// A small HTTP/1.1 file server on 127.0.0.1 for the tests that run the real
// Wget: one thread, one connection at a time, every answer closes it. A path
// ending in '/' is answered with the index.html of that directory.
#ifndef NORVEX_TESTS_E2E_HTTP_SERVER_H_
#define NORVEX_TESTS_E2E_HTTP_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace e2e {

/// Serves the files below a root directory on a free port; stopped (and the
/// thread joined) by Stop() or the destructor, whatever happened before.
class HttpServer {
 public:
  /// Called with the decoded path of each request before it is answered.
  using RequestHook = std::function<void(const std::string& path)>;

  /// address: the loopback address to serve on (127.0.0.2 is another host).
  explicit HttpServer(std::string root, std::string address = "127.0.0.1");
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Binds its address on a port the system picks and starts the thread.
  void Start();
  void Stop();

  int port() const { return port_; }
  /// "http://<address>:<port>/".
  std::string BaseUrl() const;

  /// The next request for the path (decoded, with its leading '/') is
  /// answered 503; later ones are served.
  void FailOnce(const std::string& path);
  /// Every request for the path is answered 503.
  void FailAlways(const std::string& path);
  /// Bodies of the path are sent without a Content-Length, ended by close.
  void NoContentLength(const std::string& path);
  /// Requests for the path are answered 301 with a Location of target (a
  /// path on this server or a whole URL).
  void Redirect(const std::string& path, const std::string& target);
  /// The next GET of the path sends its whole head but only the first bytes
  /// of its body, then closes; later ones are served whole.
  void CutOnce(const std::string& path, size_t bytes);
  /// GETs of the path send the head, then nothing for ms milliseconds (or
  /// until Stop()), then close.
  void Stall(const std::string& path, int ms);
  void SetRequestHook(RequestHook hook);
  /// The next GET of the path sends its head and the first bytes of its
  /// body, then holds the connection until Release() or Stop(), and closes
  /// it with the rest unsent. Meanwhile no other request is answered.
  void HoldOnce(const std::string& path, size_t bytes);
  /// Waits until a held answer has sent its first bytes; false on timeout.
  bool WaitUntilHeld(int seconds);
  /// True while an answer is held.
  bool Holding();
  void Release();

  /// Requests seen for the decoded path, HEAD and GET together.
  int RequestCount(const std::string& path);
  int TotalRequests();

 private:
  void Serve();
  void Handle(int fd);
  std::string Answer(const std::string& method, const std::string& path, const std::string& range);
  /// Sends the answer, or its held part and then waits; see HoldOnce.
  void Send(int fd, const std::string& method, const std::string& path, const std::string& answer);

  std::string root_;
  std::string address_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  std::mutex mu_;
  std::set<std::string> fail_once_;
  std::set<std::string> fail_always_;
  std::set<std::string> no_length_;
  std::map<std::string, std::string> redirects_;
  std::map<std::string, size_t> cut_once_;
  std::map<std::string, int> stall_;
  std::map<std::string, int> counts_;
  std::string hold_path_;
  size_t hold_bytes_ = 0;
  bool holding_ = false;
  bool released_ = false;
  std::condition_variable hold_changed_;
  int total_ = 0;
  RequestHook hook_;
};

/// "%XX" to bytes; everything else as it stands.
std::string UrlDecode(const std::string& text);
/// Every byte outside A-Z a-z 0-9 - . _ ~ / as "%XX".
std::string UrlEncode(const std::string& text);

}  // namespace e2e

#endif  // NORVEX_TESTS_E2E_HTTP_SERVER_H_
