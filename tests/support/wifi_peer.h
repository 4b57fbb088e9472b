#pragma once
// The board's wlan0 with its driver loaded, and the stand-in wpa_supplicant
// (platform/sim/wpa_peer) on a radio description, for tests of the Wi-Fi client.
#include "support/board_fixture.h"
#include "support/child_process.h"

#include <csignal>
#include <filesystem>
#include <string>

class WifiPeer {
public:
    WifiPeer(TestBoard& board, const std::string& radio) : board_(board)
    {
        namespace fs = std::filesystem;
        fs::create_directories(board.path("/sys/class/net/wlan0"));
        fs::create_directories(board.path("/sys/module/brcmfmac"));
        board.write("/sys/class/net/wlan0/flags", "0x1002\n");
        board.write("/var/radio.json", radio);
        fs::create_directories(board.path("/var/log"));
        // An earlier daemon's socket would pass for this one's.
        fs::remove(board.path("/var/run/wpa_supplicant/wlan0"));
        pid_ = child_process::Spawn({"/usr/bin/python3", std::string(FX_SOURCE_DIR) + "/platform/sim/wpa_peer/wpa_peer.py",
                                     board.root(), board.path("/var/radio.json")},
                                    board.path("/var/log/wpa_peer.out"));
        // The daemon's socket; the limit is only against a hang.
        child_process::WaitFor([&] { return fs::exists(board.path("/var/run/wpa_supplicant/wlan0")); }, 120);
    }
    ~WifiPeer() { Stop(); }
    void Stop()
    {
        if (pid_ > 0)
            child_process::Stop(pid_, SIGTERM);
        pid_ = -1;
    }
    std::string log() const { return board_.read("/var/log/wpa_peer.log"); }
    std::string tools() const { return board_.read("/var/log/tools.log"); }

private:
    TestBoard& board_;
    pid_t pid_ = -1;
};
