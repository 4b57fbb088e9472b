#pragma once
// The cloud peer on 127.0.0.1 for one test: certificates made with openssl,
// the board's hosts file and CA bundle, the server configuration, the peer's
// script and its request log.
#include "support/board_fixture.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cloud_rig {

constexpr int64_t kDay = 86400;
// The build time the tests choose: thirty days back. The certificates are
// dated around it and the present.
int64_t BuildTime();
// The folder of the certificates (made once per test program).
const std::string& PkiDir();

class CloudPeer {
public:
    // Lays the board's hosts file, CA bundle and cloud_server.txt, starts the
    // peer with the named certificate, resets the cloud state and loads the
    // configuration; the clock runs virtually from a date before the build time.
    explicit CloudPeer(const TestBoard& board, const std::string& cert = "valid");
    ~CloudPeer();
    CloudPeer(const CloudPeer&) = delete;
    CloudPeer& operator=(const CloudPeer&) = delete;

    int port() const { return port_; }
    // A fresh start for the next case on the same peer: the log is read from
    // here on, the script is emptied and the cloud state, clock and
    // configuration are as the constructor left them.
    void Begin();
    // Replaces the peer's script (a JSON object).
    void Script(const nlohmann::json& script) const;
    // Every request the peer logged so far.
    std::vector<nlohmann::json> Log() const;
    // The requests of one method and path.
    std::vector<nlohmann::json> Requests(const std::string& method, const std::string& path) const;
    // Folder of the files the signed URLs serve, and of reassembled uploads.
    std::string files() const { return dir_ + "/files"; }
    std::string uploads() const { return dir_ + "/uploads"; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::size_t mark_ = 0;
};

// Writes a 48-byte credential file (16-byte id, 32-byte secret) to the board.
void WriteCredentials(const TestBoard& board, const std::string& raw48);
// The device id text and base64 secret of such a file.
std::string DeviceIdOf(const std::string& raw48);
std::string Base64Of(const std::string& bytes);
// Bytes of a deterministic test pattern.
std::string Pattern(std::size_t size, unsigned seed);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// The virtual sleeps taken since the last call.
std::vector<int64_t> Sleeps();
// Checks that waits are the retry waits after attempts 1, 2, ...: 2^(n-1) s plus 0 to 999 ms.
void ExpectRetryWaits(const std::vector<int64_t>& waits, std::size_t count);

}  // namespace cloud_rig
