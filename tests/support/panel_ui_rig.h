#pragma once
// The whole panel firmware in this process in virtual time: a fresh board,
// the Main task's start-up with the GUI task, and the link peer
// (tests/support/peers/link_peer.py serve) as fxcore on the board's ttys. Inputs
// and time go through the control interface; panels are saved as
// build/snapshots/NAME.png and compared with references.
#include "support/panel_sim_fixture.h"

#include <sys/types.h>

#include <cstdint>

#include <functional>
#include <string>

class PanelUiRig : public PanelSimTest {
protected:
    // Peer arguments after "serve BOARD" (e.g. "fixture": the twelve-parameter unit 0).
    virtual std::string PeerArgs() const { return ""; }
    void SetUp() override;
    void TearDown() override;

    // Lets virtual time pass, ms at a time in 1 ms turns; after each the peer
    // has answered what the panel wrote and the panel has taken the answers.
    void Advance(uint32_t ms);
    // Advances until ok() (read under GuiMutex) or maxMs; whether it held.
    bool AdvanceUntil(const std::function<bool()>& ok, uint32_t maxMs);
    // A control command ("touch 0 53 80", "turn +1", ...); its answer line.
    std::string Control(const std::string& line);
    // fn run under GuiMutex in a task of its own while time passes.
    void Locked(const std::function<void()>& fn);
    // Both panels as SNAPSHOTS/NAME_l.png and NAME_r.png.
    void SavePanels(const std::string& name);
    // The saved pair equals the references NAME_l/_r in folder.
    ::testing::AssertionResult PanelsMatch(const std::string& name, const std::string& folder);
    std::string PeerLog() const;

    pid_t peer_ = -1;
    int peerIn_ = -1;

private:
    static constexpr uint32_t kChannels = 5;
    static constexpr uint32_t kHangLimitMs = 120000;
    // Waits until the peer has read and handled all the panel wrote and the
    // panel has taken and handled the answers, again while that brings more.
    void SyncPeer();
    // Takes the peer's newest counts from its log; whether it has printed any.
    bool ReadPeerCounts();
    // Whether the peer has read all the panel wrote, by the counts taken.
    bool PeerReadAll() const;
    // Whether the panel has taken all the peer wrote, by the counts taken.
    bool PanelTookAll() const;
    uint64_t peerRead_[kChannels] = {}, peerWrote_[kChannels] = {};
};
