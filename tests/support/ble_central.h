#pragma once
// A BLE central on the far side of the Bluetooth host's port, for tests: a
// socket pair stands for the chip's serial line, the host's event loop runs on
// a thread of its own, and the chip's end answers every notification with a
// scripted status, checks the packet framing and keeps what the host sent.
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_state.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class BleCentral {
public:
    static constexpr int kNoAnswer = -1;

    struct Packet {
        uint8_t group, code;
        std::vector<uint8_t> payload;
    };
    struct Notify {
        uint16_t connection, handle;
        std::vector<uint8_t> data;
        int status;  // the answer (kNoAnswer also while held)
    };

    BleCentral()
    {
        int p[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, p);
        host_ = p[0];
        chip_ = p[1];
        BtLinkFlags& f = BleTask_Flags();
        f.le_conn_id = 0;
        f.notify_max_payload = 20;
        BleTask_SetPortFd(host_);
        loop_ = std::thread([this] {
            while (run_)
                BleTask_RxStep(host_, 5);
        });
        chip_thread_ = std::thread([this] { ChipLoop(); });
    }
    ~BleCentral()
    {
        run_ = false;
        loop_.join();
        chip_thread_.join();
        BleTask_SetPortFd(-1);
        BleTask_Flags().le_conn_id = 0;
        BleTask_Flags().notify_max_payload = 20;
        close(host_);
        close(chip_);
    }

    // An event from the chip: {0x19, code, group, u16 length, payload}.
    void Event(uint8_t group, uint8_t code, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> b = {0x19, code, group, static_cast<uint8_t>(payload.size() & 0xFF),
                                  static_cast<uint8_t>(payload.size() >> 8)};
        b.insert(b.end(), payload.begin(), payload.end());
        std::lock_guard<std::mutex> g(write_lock_);
        for (std::size_t at = 0; at < b.size();) {
            ssize_t n = write(chip_, b.data() + at, b.size() - at);
            if (n > 0)
                at += static_cast<std::size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Connects (LE connected, then a first write that gives the host the connection id).
    void Connect(uint16_t connection = 0x0040)
    {
        connection_ = connection;
        Event(0x01, 0x05, {0, 0, 0, 0, 0, 0});
        Write(0x0019, {0x00, 0x00});
        WaitUntil([] { return BleTask_Flags().le_conn_id != 0; });
    }
    void Disconnect() { Event(0x01, 0x06, {0, 0, 0x13}); }
    void Mtu(uint16_t mtu) { Event(0x01, 0x08, {static_cast<uint8_t>(mtu & 0xFF), static_cast<uint8_t>(mtu >> 8)}); }
    void Write(uint16_t handle, const std::vector<uint8_t>& value)
    {
        std::vector<uint8_t> p = {Lo(connection_), Hi(connection_), Lo(handle), Hi(handle), 0, 0,
                                  Lo(static_cast<uint16_t>(value.size())), Hi(static_cast<uint16_t>(value.size()))};
        p.insert(p.end(), value.begin(), value.end());
        Event(0x02, 0x08, p);
    }
    void Read(uint16_t handle) { Event(0x02, 0x06, {Lo(connection_), Hi(connection_), Lo(handle), Hi(handle)}); }

    // A handle the host has no value for: a read of it is answered with an error
    // and changes nothing.
    static constexpr uint16_t kSyncHandle = 0x0001;
    // While connected: reads kSyncHandle and waits for its answer (left out of
    // TakeOthers). The event loop handles the chip's events in order, so
    // everything sent before has been handled by then. False on a hang.
    bool Sync()
    {
        Read(kSyncHandle);
        return WaitUntil([this] {
            std::lock_guard<std::mutex> g(lock_);
            for (auto it = others_.begin(); it != others_.end(); ++it)
                if (it->group == 0x02 && it->code == 0x05 && it->payload.size() >= 4 &&
                    (it->payload[2] | (it->payload[3] << 8)) == kSyncHandle) {
                    others_.erase(it);
                    return true;
                }
            return false;
        });
    }
    // The host's output up to the lines of a Sync's read.
    static std::string BeforeSync(const std::string& out)
    {
        const std::size_t at = out.find(", Handle=0x0001\n");
        return at == std::string::npos ? out : out.substr(0, out.rfind('\n', at) + 1);
    }

    // Statuses for the next notifications (kNoAnswer: none); after them, `fallback`.
    void Script(const std::vector<int>& statuses, int fallback = 0)
    {
        std::lock_guard<std::mutex> g(lock_);
        script_.assign(statuses.begin(), statuses.end());
        fallback_ = fallback;
    }
    // Holds every answer until Release (which answers the one held with 0).
    void Hold()
    {
        std::lock_guard<std::mutex> g(lock_);
        hold_ = true;
    }
    void Release()
    {
        bool owe;
        {
            std::lock_guard<std::mutex> g(lock_);
            hold_ = false;
            owe = held_ > 0;
            held_ = 0;
        }
        if (owe)
            Status(0);
    }

    std::vector<Notify> Notifies()
    {
        std::lock_guard<std::mutex> g(lock_);
        return notifies_;
    }
    std::vector<Notify> TakeNotifies()
    {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<Notify> out;
        out.swap(notifies_);
        return out;
    }
    std::vector<Packet> TakeOthers()
    {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<Packet> out;
        out.swap(others_);
        return out;
    }
    int FramingErrors() const { return framing_errors_; }
    int Transmissions() const { return transmissions_; }

    // The limit against a hang only, for anything a test waits for here.
    static constexpr int kHangMs = 120000;
    // Polls cond every millisecond for up to ms; true once it held (it is not
    // asked again, so it may take what it found), else its last value.
    static bool WaitUntil(const std::function<bool()>& cond, int ms = kHangMs)
    {
        for (int i = 0; i < ms; ++i) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }

private:
    static uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
    static uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

    void Status(int s) { Event(0x02, 0x01, {static_cast<uint8_t>(s)}); }

    void Take(const uint8_t* b, std::size_t n)
    {
        buf_.insert(buf_.end(), b, b + n);
        while (!buf_.empty()) {
            if (buf_[0] != 0x19) {
                ++framing_errors_;
                buf_.pop_front();
                continue;
            }
            if (buf_.size() < 5)
                return;
            std::size_t len = buf_[3] | (buf_[4] << 8);
            if (buf_.size() < 5 + len)
                return;
            Packet p{buf_[2], buf_[1], std::vector<uint8_t>(buf_.begin() + 5, buf_.begin() + 5 + len)};
            buf_.erase(buf_.begin(), buf_.begin() + 5 + len);
            Handle(p);
        }
    }
    void Handle(const Packet& p)
    {
        if (p.group != 0x02 || p.code != 0x09 || p.payload.size() < 4) {
            std::lock_guard<std::mutex> g(lock_);
            others_.push_back(p);
            return;
        }
        ++transmissions_;
        int status;
        {
            std::lock_guard<std::mutex> g(lock_);
            notifies_.push_back({static_cast<uint16_t>(p.payload[0] | (p.payload[1] << 8)),
                                 static_cast<uint16_t>(p.payload[2] | (p.payload[3] << 8)),
                                 std::vector<uint8_t>(p.payload.begin() + 4, p.payload.end()), kNoAnswer});
            if (hold_) {
                ++held_;
                return;
            }
            status = fallback_;
            if (!script_.empty()) {
                status = script_.front();
                script_.pop_front();
            }
            notifies_.back().status = status;
        }
        if (status != kNoAnswer)
            Status(status);
    }
    void ChipLoop()
    {
        uint8_t b[1024];
        while (run_) {
            struct pollfd pfd = {chip_, POLLIN, 0};
            if (poll(&pfd, 1, 5) <= 0)
                continue;
            ssize_t n = read(chip_, b, sizeof b);
            if (n > 0)
                Take(b, static_cast<std::size_t>(n));
        }
    }

    int host_ = -1, chip_ = -1;
    uint16_t connection_ = 0x0040;
    std::atomic<bool> run_{true};
    std::thread loop_, chip_thread_;
    std::mutex write_lock_;
    std::mutex lock_;
    std::deque<int> script_;
    int fallback_ = 0;
    bool hold_ = false;
    int held_ = 0;
    std::deque<uint8_t> buf_;
    std::vector<Notify> notifies_;
    std::vector<Packet> others_;
    std::atomic<int> framing_errors_{0};
    std::atomic<int> transmissions_{0};
};

// One connected central (MTU 247) for a whole test program, made on first use.
inline BleCentral& BleCentral_Shared()
{
    static BleCentral central;
    static const bool connected = [] {
        central.Connect();
        central.Mtu(247);
        return BleCentral::WaitUntil([] { return BleTask_MidiMaxPayloadGet() == 244; });
    }();
    (void)connected;
    return central;
}
// The control app's notifications (0x0018) the shared central accepted, in order.
inline std::vector<std::vector<uint8_t>> BleCentral_TakeLucNotifies()
{
    std::vector<std::vector<uint8_t>> out;
    for (auto& n : BleCentral_Shared().TakeNotifies())
        if (n.handle == 0x0018 && n.status == 0)
            out.push_back(n.data);
    return out;
}
// The shared central refuses every later notification (status 5) or accepts it.
inline void BleCentral_SetLucNotifyFails(int fails)
{
    BleCentral_Shared().Script({}, fails ? 5 : 0);
}
