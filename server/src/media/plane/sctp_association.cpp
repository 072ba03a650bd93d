// SCTP over DTLS with usrsctp's connection-less address family, and the data channel
// establishment protocol (open, acknowledge) on top.
#include "media/plane/sctp_association.h"

#include <arpa/inet.h>
#include <usrsctp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace norvanta::server::media {

namespace {
constexpr std::uint16_t kSctpPort = 5000;
constexpr std::uint32_t kPpidControl = 50;
constexpr std::uint32_t kPpidString = 51;
constexpr std::uint32_t kPpidBinary = 53;
constexpr std::uint32_t kPpidStringEmpty = 56;
constexpr std::uint32_t kPpidBinaryEmpty = 57;
constexpr std::uint8_t kOpen = 0x03;
constexpr std::uint8_t kAck = 0x02;

int onOutput(void* address, void* buffer, std::size_t length, std::uint8_t, std::uint8_t) {
  // The address registered for each association is its output function.
  auto* output = static_cast<std::function<void(ByteView)>*>(address);
  if (output && *output) (*output)(ByteView(static_cast<const std::uint8_t*>(buffer), length));
  return 0;
}

void initialiseOnce() {
  static const bool done = [] {
    usrsctp_init_nothreads(0, onOutput, nullptr);
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    return true;
  }();
  (void)done;
}

std::chrono::steady_clock::time_point& lastTimers() {
  static std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
  return at;
}
}  // namespace

struct SctpReceive {
  static int call(struct socket*, union sctp_sockstore, void* data, std::size_t length, struct sctp_rcvinfo info, int flags,
                  void* ulp);
};

SctpAssociation::SctpAssociation(Events events, bool evenStreams, bool openOwnChannels)
    : events_(std::move(events)), evenStreams_(evenStreams), openOwn_(openOwnChannels) {
  initialiseOnce();
  usrsctp_register_address(&events_.output);
  socket_ = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, &SctpReceive::call, nullptr, 0, this);
  if (!socket_) return;
  usrsctp_set_non_blocking(socket_, 1);
  linger l{1, 0};
  usrsctp_setsockopt(socket_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  sctp_assoc_value reset{SCTP_ALL_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ};
  usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, &reset, sizeof reset);
  int on = 1;
  usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_NODELAY, &on, sizeof on);
  for (std::uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
    sctp_event e{};
    e.se_assoc_id = SCTP_ALL_ASSOC;
    e.se_type = type;
    e.se_on = 1;
    usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_EVENT, &e, sizeof e);
  }
  sctp_initmsg init{};
  init.sinit_num_ostreams = 1024;
  init.sinit_max_instreams = 1024;
  usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_INITMSG, &init, sizeof init);
  sockaddr_conn local{};
  local.sconn_family = AF_CONN;
  local.sconn_port = htons(kSctpPort);
  local.sconn_addr = &events_.output;
  usrsctp_bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
}

SctpAssociation::~SctpAssociation() {
  if (socket_) {
    usrsctp_set_ulpinfo(socket_, nullptr);
    usrsctp_close(socket_);
  }
  usrsctp_deregister_address(&events_.output);
}

void SctpAssociation::start() {
  if (!socket_) return;
  sockaddr_conn remote{};
  remote.sconn_family = AF_CONN;
  remote.sconn_port = htons(kSctpPort);
  remote.sconn_addr = &events_.output;
  usrsctp_connect(socket_, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
  runPending();
}

void SctpAssociation::input(ByteView packet) {
  if (!socket_ || packet.empty()) return;
  usrsctp_conninput(&events_.output, packet.data(), packet.size(), 0);
  runPending();
}

void SctpAssociation::handleTimers() {
  auto& last = lastTimers();
  const auto now = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
  if (elapsed <= 0) return;
  last = now;
  usrsctp_handle_timers(static_cast<std::uint32_t>(elapsed));
}

void SctpAssociation::runPending() {
  while (!pending_.empty()) {
    auto work = std::move(pending_);
    pending_.clear();
    for (auto& w : work) w();
  }
}

// usrsctp's receive upcall (the ulp pointer is the association).
int SctpReceive::call(struct socket*, union sctp_sockstore, void* data, std::size_t length, struct sctp_rcvinfo info,
                      int flags, void* ulp) {
  auto* self = static_cast<SctpAssociation*>(ulp);
  if (!data) return 1;
  if (self) {
    if (flags & MSG_NOTIFICATION) {
      self->onNotification(static_cast<const std::uint8_t*>(data), length);
    } else {
      std::string& piece = self->partial_[info.rcv_sid];
      const bool fits = piece.size() + length <= SctpAssociation::kMaxMessage &&
                        self->partialBytes_ + length <= SctpAssociation::kMaxPartialBytes;
      if (fits && !self->oversized_.count(info.rcv_sid)) {
        piece.append(static_cast<const char*>(data), length);
        self->partialBytes_ += length;
      } else {
        // Too large (or too much held across streams): the message is dropped when it ends.
        self->oversized_.insert(info.rcv_sid);
      }
      if (flags & MSG_EOR) {
        std::string message = std::move(piece);
        self->partialBytes_ -= message.size();
        self->partial_.erase(info.rcv_sid);
        const bool dropped = self->oversized_.erase(info.rcv_sid) > 0;
        if (!dropped) {
          const std::uint16_t stream = info.rcv_sid;
          const std::uint32_t ppid = ntohl(info.rcv_ppid);
          // Replies (acknowledgements) are sent after usrsctp returns, not from inside it.
          self->pending_.push_back([self, stream, ppid, m = std::move(message)]() mutable { self->onMessage(stream, ppid, std::move(m)); });
        }
      }
    }
  }
  std::free(data);
  return 1;
}

void SctpAssociation::onNotification(const std::uint8_t* data, std::size_t length) {
  if (length < sizeof(sctp_notification::sn_header)) return;
  const auto* n = reinterpret_cast<const sctp_notification*>(data);
  if (n->sn_header.sn_type == SCTP_ASSOC_CHANGE && length >= sizeof(sctp_assoc_change)) {
    const auto state = n->sn_assoc_change.sac_state;
    if (state == SCTP_COMM_UP || state == SCTP_RESTART) {
      if (!established_) {
        established_ = true;
        if (openOwn_) pending_.push_back([this] { openOwnChannels(); });
      }
    } else if (state == SCTP_COMM_LOST || state == SCTP_SHUTDOWN_COMP || state == SCTP_CANT_STR_ASSOC) {
      established_ = false;
    }
  } else if (n->sn_header.sn_type == SCTP_STREAM_RESET_EVENT && length >= sizeof(sctp_stream_reset_event)) {
    // The peer closed channels: forget them.
    const auto& r = n->sn_strreset_event;
    const std::size_t count = (length - sizeof(sctp_stream_reset_event)) / sizeof(std::uint16_t);
    if (r.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN)
      for (std::size_t i = 0; i < count; ++i) channels_.erase(r.strreset_stream_list[i]);
  }
}

void SctpAssociation::openOwnChannels() {
  const std::uint16_t first = evenStreams_ ? 0 : 1;
  struct Own {
    std::uint16_t stream;
    const char* label;
    bool reliable;
  };
  for (const Own& own : {Own{first, "_reliable", true}, Own{static_cast<std::uint16_t>(first + 2), "_lossy", false}}) {
    std::string open(12, '\0');
    open[0] = static_cast<char>(kOpen);
    open[1] = static_cast<char>(own.reliable ? 0x00 : 0x81);  // reliable ordered / unordered, retransmits
    const std::uint16_t labelLength = static_cast<std::uint16_t>(std::strlen(own.label));
    open[8] = static_cast<char>(labelLength >> 8);
    open[9] = static_cast<char>(labelLength);
    open += own.label;
    if (sendOn(own.stream, kPpidControl, open, true, true))
      channels_[own.stream] = Channel{own.label, own.reliable, own.reliable};
  }
}

void SctpAssociation::onMessage(std::uint16_t stream, std::uint32_t ppid, std::string message) {
  if (ppid == kPpidControl) {
    if (message.size() >= 12 && static_cast<std::uint8_t>(message[0]) == kOpen) {
      const auto type = static_cast<std::uint8_t>(message[1]);
      const std::size_t labelLength = static_cast<std::uint8_t>(message[8]) << 8 | static_cast<std::uint8_t>(message[9]);
      Channel c;
      c.label = message.substr(12, std::min(labelLength, message.size() - 12));
      c.ordered = (type & 0x80) == 0;
      c.reliable = (type & 0x7F) == 0;
      channels_[stream] = c;
      const std::string ack(1, static_cast<char>(kAck));
      sendOn(stream, kPpidControl, ack, true, true);
    }
    return;
  }
  auto channel = channels_.find(stream);
  if (channel == channels_.end()) return;
  if (ppid == kPpidStringEmpty || ppid == kPpidBinaryEmpty) message.clear();
  else if (ppid != kPpidString && ppid != kPpidBinary) return;
  if (events_.message) events_.message(message, channel->second.reliable);
}

bool SctpAssociation::sendOn(std::uint16_t stream, std::uint32_t ppid, std::string_view payload, bool ordered, bool reliable) {
  if (!socket_ || !established_) return false;
  sctp_sendv_spa spa{};
  spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
  spa.sendv_sndinfo.snd_sid = stream;
  spa.sendv_sndinfo.snd_ppid = htonl(ppid);
  spa.sendv_sndinfo.snd_flags = SCTP_EOR | (ordered ? 0 : SCTP_UNORDERED);
  if (!reliable) {
    spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
    spa.sendv_prinfo.pr_policy = SCTP_PR_SCTP_RTX;
    spa.sendv_prinfo.pr_value = 0;
  }
  const char empty = 0;
  const void* data = payload.empty() ? &empty : payload.data();
  const std::size_t length = payload.empty() ? 1 : payload.size();
  return usrsctp_sendv(socket_, data, length, nullptr, 0, &spa, sizeof spa, SCTP_SENDV_SPA, 0) >= 0;
}

bool SctpAssociation::send(std::string_view payload, bool reliable) {
  if (payload.size() > kMaxMessage) return false;
  const std::uint32_t ppid = payload.empty() ? kPpidBinaryEmpty : kPpidBinary;
  const Channel* best = nullptr;
  std::uint16_t stream = 0;
  for (const auto& [sid, c] : channels_)
    if (!best || (c.reliable == reliable && best->reliable != reliable)) {
      best = &c;
      stream = sid;
    }
  if (!best) return false;
  const bool ok = sendOn(stream, ppid, payload, best->ordered, best->reliable);
  runPending();
  return ok;
}

std::vector<std::string> SctpAssociation::channels() const {
  std::vector<std::string> out;
  for (const auto& [sid, c] : channels_) out.push_back(c.label);
  return out;
}

}  // namespace norvanta::server::media
