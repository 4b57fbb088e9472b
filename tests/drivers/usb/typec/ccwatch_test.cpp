// The Type-C power monitor module, built unchanged against the kernel
// harness: voltage classes, debounce timelines on the virtual clock, probe
// failures, remove and suspend against a running poll, two processors.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <linux/err.h>
#include <linux/power_supply.h>
#include <linux/usb/typec.h>
#include <linux/workqueue.h>

#include "platform/kernel/ksim.h"

namespace {

constexpr const char *kCompatible = "adc-usb-c-connector";
constexpr const char *kDevice = "typec-power";
constexpr const char *kSupply = "psy-typec-power";
enum { kErr = 3, kDbg = 7 };

class Ccwatch : public ::testing::Test {
protected:
	void SetUp() override { Fresh(); }

	// A harness with nothing in it but the loaded module and both channels.
	static void Fresh(bool debug = true)
	{
		ksim_reset();
		ksim_log_debug(debug);
		ASSERT_EQ(ksim_module_load(), 0);
		ksim_iio_channel("cc1");
		ksim_iio_channel("cc2");
	}
	// Unbinds and unloads; nothing may be left behind.
	void Finish()
	{
		if (pdev_)
			Free();
		ksim_module_unload();
		EXPECT_STREQ(ksim_leak_report(), "");
	}
	void TearDown() override
	{
		Finish();
		ksim_reset();
	}

	int Probe(int cc1_mv, int cc2_mv, bool connector = true)
	{
		ksim_iio_at("cc1", 0, cc1_mv);
		ksim_iio_at("cc2", 0, cc2_mv);
		pdev_ = ksim_pdev_new(kDevice, kCompatible, connector);
		return ksim_pdev_bind(pdev_);
	}
	void Free()
	{
		ksim_pdev_free(pdev_);
		pdev_ = nullptr;
	}

	static int Prop(int prop)
	{
		power_supply *psy = ksim_psy_find(kSupply);
		int val = -1;
		EXPECT_NE(psy, nullptr);
		if (psy) {
			EXPECT_EQ(ksim_psy_get(psy, prop, &val), 0) << "property " << prop;
		}
		return val;
	}
	static int CurrentMa() { return Prop(POWER_SUPPLY_PROP_CURRENT_NOW) / 1000; }
	static int Changed() { return ksim_psy_changed(ksim_psy_find(kSupply)); }
	static int ModeOf(int ma) { return ma == 3000 ? 2 : ma == 1500 ? 1 : 0; }

	platform_device *pdev_ = nullptr;
};

// One line attached alone (the other at 0 mV), then both, then neither.
TEST_F(Ccwatch, VoltageClassesOfEitherLine)
{
	struct Row {
		int mv, ma, mode;
		int level;
		const char *text;
	};
	const Row rows[] = {
		{199, 0, -1, kDbg, "Error: Both CC lines unattached"},
		{200, 500, 0, kDbg, "Connected to 500mA source"},
		{659, 500, 0, kDbg, "Connected to 500mA source"},
		{660, 1500, 1, kDbg, "Connected to 1500mA source"},
		{1229, 1500, 1, kDbg, "Connected to 1500mA source"},
		{1230, 3000, 2, kDbg, "Connected to 3000mA source"},
		{2149, 3000, 2, kDbg, "Connected to 3000mA source"},
		{2150, 0, -1, kErr, "Unexpected CC voltage"},
	};
	for (int line = 1; line <= 2; line++)
		for (const Row &r : rows) {
			SCOPED_TRACE("CC" + std::to_string(line) + " at " + std::to_string(r.mv) + " mV");
			Fresh();
			ASSERT_EQ(Probe(line == 1 ? r.mv : 0, line == 2 ? r.mv : 0), 0);
			ksim_advance_ms(25);
			EXPECT_EQ(CurrentMa(), r.ma);
			EXPECT_EQ(Changed(), r.ma ? 1 : 0);
			EXPECT_EQ(ksim_typec_opmode(), r.mode);
			EXPECT_GE(ksim_log_count(r.level, r.text), 1);
			const char *orientation = line == 1 ? "Cable Orientation: A (CC1 connected)"
							    : "Cable Orientation: B (CC2 connected)";
			EXPECT_EQ(ksim_log_count(kDbg, orientation) > 0, r.mv >= 200);
			Finish();
		}

	struct Both {
		int cc1, cc2;
		int level;
		const char *text;
	};
	const Both both[] = {
		{200, 200, kErr, "Error: Both CC lines attached"},
		{700, 1300, kErr, "Error: Both CC lines attached"},
		{2500, 2150, kErr, "Error: Both CC lines attached"},
		{199, 199, kDbg, "Error: Both CC lines unattached"},
	};
	for (const Both &b : both) {
		SCOPED_TRACE(std::to_string(b.cc1) + " and " + std::to_string(b.cc2) + " mV");
		Fresh();
		ASSERT_EQ(Probe(b.cc1, b.cc2), 0);
		ksim_advance_ms(25);
		EXPECT_EQ(CurrentMa(), 0);
		EXPECT_EQ(Changed(), 0);
		EXPECT_EQ(ksim_typec_opmode_calls(), 0);
		EXPECT_GE(ksim_log_count(b.level, b.text), 1);
		EXPECT_EQ(ksim_log_count(kDbg, "Cable Orientation"), 0);
		Free();
	}
}

// What probe registers: the supply, the workqueue and the port.
TEST_F(Ccwatch, ProbeRegistersSupplyQueueAndPort)
{
	ASSERT_EQ(Probe(0, 0), 0);
	power_supply *psy = ksim_psy_find(kSupply);
	ASSERT_NE(psy, nullptr);
	const power_supply_desc *d = ksim_psy_desc(psy);
	EXPECT_EQ(d->type, POWER_SUPPLY_TYPE_USB);
	ASSERT_EQ(d->num_usb_types, 1u);
	EXPECT_EQ(d->usb_types[0], POWER_SUPPLY_USB_TYPE_C);
	ASSERT_EQ(d->num_properties, 3u);
	EXPECT_EQ(d->properties[0], POWER_SUPPLY_PROP_ONLINE);
	EXPECT_EQ(d->properties[1], POWER_SUPPLY_PROP_CURRENT_NOW);
	EXPECT_EQ(d->properties[2], POWER_SUPPLY_PROP_CURRENT_MAX);

	const char *name;
	unsigned int flags;
	int max_active;
	ksim_wq_last(&name, &flags, &max_active);
	EXPECT_STREQ(name, "typec_adc_wq");
	EXPECT_EQ(flags, (unsigned)(WQ_MEM_RECLAIM | __WQ_LEGACY));
	EXPECT_EQ(max_active, 1);

	EXPECT_EQ(ksim_typec_ports(), 1);
	EXPECT_EQ(ksim_typec_port_fwnode(), ksim_pdev_connector(pdev_));
	EXPECT_EQ(ksim_fwnode_refs(pdev_), 0);
	// nothing is measured before the first poll
	EXPECT_EQ(ksim_iio_reads("cc1"), 0);
	EXPECT_EQ(ksim_timers_armed(), 1);
	ksim_advance_ms(9);
	EXPECT_EQ(ksim_iio_reads("cc1"), 0);
	ksim_advance_ms(1);
	EXPECT_EQ(ksim_iio_reads("cc1"), 1);
}

// Timelines: CC samples against time, and what is reported when.
TEST_F(Ccwatch, DebounceTimelines)
{
	struct Sample {
		int at_ms;
		const char *line;
		int mv;  // or an error below 0
	};
	struct Check {
		int at_ms, ma, changed, mode;  // mode -1: never set
	};
	struct Case {
		const char *what;
		std::vector<Sample> samples;
		std::vector<Check> checks;
		const char *error_line;
	};
	const Case cases[] = {
		{"a source at probe is reported after one poll and one debounce",
		 {{0, "cc1", 1300}},
		 {{10, 0, 0, -1}, {19, 0, 0, -1}, {20, 3000, 1, 2}, {200, 3000, 1, 2}},
		 nullptr},
		{"a change lasting one poll does nothing",
		 {{35, "cc1", 700}, {45, "cc1", 0}},
		 {{40, 0, 0, -1}, {100, 0, 0, -1}},
		 nullptr},
		{"two changes within the debounce report the latest",
		 {{35, "cc2", 700}, {45, "cc2", 1300}},
		 {{49, 0, 0, -1}, {50, 3000, 1, 2}, {100, 3000, 1, 2}},
		 nullptr},
		{"3000 mA to nothing reports 0 and the default mode",
		 {{0, "cc1", 1300}, {55, "cc1", 0}},
		 {{20, 3000, 1, 2}, {69, 3000, 1, 2}, {70, 0, 2, 0}, {150, 0, 2, 0}},
		 nullptr},
		{"a CC1 read error reports 0 after the debounce",
		 {{0, "cc1", 700}, {55, "cc1", -EIO}},
		 {{20, 1500, 1, 1}, {70, 0, 2, 0}},
		 "Failed to read CC1 voltage: -5"},
		{"a CC2 read error reports 0 after the debounce",
		 {{0, "cc2", 700}, {55, "cc2", -ETIMEDOUT}},
		 {{20, 1500, 1, 1}, {70, 0, 2, 0}},
		 "Failed to read CC2 voltage: -110"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Fresh();
		for (const Sample &s : c.samples) {
			if (s.mv < 0)
				ksim_iio_error_at(s.line, s.at_ms, s.mv);
			else
				ksim_iio_at(s.line, s.at_ms, s.mv);
		}
		pdev_ = ksim_pdev_new(kDevice, kCompatible, true);
		ASSERT_EQ(ksim_pdev_bind(pdev_), 0);
		for (const Check &k : c.checks) {
			ksim_advance_ns(k.at_ms * 1000000ll - ksim_now_ns());
			SCOPED_TRACE("at " + std::to_string(k.at_ms) + " ms");
			EXPECT_EQ(CurrentMa(), k.ma);
			EXPECT_EQ(Changed(), k.changed);
			EXPECT_EQ(ksim_typec_opmode(), k.mode);
			EXPECT_EQ(Prop(POWER_SUPPLY_PROP_ONLINE), 1);
			EXPECT_EQ(Prop(POWER_SUPPLY_PROP_CURRENT_MAX), 3000000);
			int val;
			EXPECT_EQ(ksim_psy_get(ksim_psy_find(kSupply), POWER_SUPPLY_PROP_TEMP, &val), -EINVAL);
			EXPECT_EQ(ksim_psy_get(ksim_psy_find(kSupply), POWER_SUPPLY_PROP_STATUS, &val), -EINVAL);
		}
		if (c.error_line) {
			EXPECT_GE(ksim_log_count(kErr, c.error_line), 1);
		}
		if (c.checks.back().changed == 0) {
			EXPECT_EQ(ksim_typec_opmode_calls(), 0);
		}
		Finish();
	}
}

// Each failing probe step: its result, its message and nothing left behind.
TEST_F(Ccwatch, ProbeFailuresLeaveNothing)
{
	struct Row {
		const char *what;
		void (*arrange)();
		bool connector;
		int result;
		const char *error;     // null: no error line at all
		const char *deferred;  // deferral reason recorded
	};
	const Row rows[] = {
		{"allocation", [] { ksim_fail(KSIM_FAIL_KZALLOC, -ENOMEM); }, true, -ENOMEM, nullptr, ""},
		{"CC1 channel missing", [] { ksim_iio_get_error("cc1", -ENODEV); }, true, -ENODEV,
		 "Failed to get IIO channel for CC1", ""},
		{"CC2 channel deferred", [] { ksim_iio_get_error("cc2", -EPROBE_DEFER); }, true, -EPROBE_DEFER,
		 nullptr, "Failed to get IIO channel for CC2"},
		{"supply name", [] { ksim_fail(KSIM_FAIL_KASPRINTF, -ENOMEM); }, true, -ENOMEM,
		 "Failed to register power supply -12", ""},
		{"supply registration", [] { ksim_fail(KSIM_FAIL_PSY_REGISTER, -EBUSY); }, true, -EBUSY,
		 "Failed to register power supply -16", ""},
		{"workqueue", [] { ksim_fail(KSIM_FAIL_WQ_ALLOC, -ENOMEM); }, true, -ENOMEM,
		 "Failed to create workqueue", ""},
		{"no connector node", [] {}, false, -ENODEV, nullptr, ""},
		{"capabilities", [] { ksim_fail(KSIM_FAIL_FW_CAP, -EINVAL); }, true, -EINVAL,
		 "Failed to get Type-C capabilities from device tree", ""},
		{"port registration", [] { ksim_fail(KSIM_FAIL_PORT_REGISTER, -ENXIO); }, true, -ENXIO,
		 "Failed to register Type-C port", ""},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.what);
		Fresh(false);
		r.arrange();
		EXPECT_EQ(Probe(1300, 0, r.connector), r.result);
		EXPECT_FALSE(ksim_pdev_bound(pdev_));
		if (r.error) {
			EXPECT_EQ(ksim_log_count(kErr, r.error), 1);
			EXPECT_EQ(ksim_log_lines(), 1) << ksim_log_line(0);
		} else {
			EXPECT_EQ(ksim_log_count(kErr, ""), 0) << ksim_log_line(0);
		}
		EXPECT_STREQ(ksim_deferred_reason(pdev_), r.deferred);
		EXPECT_EQ(ksim_devres_count(pdev_), 0);
		EXPECT_EQ(ksim_fwnode_refs(pdev_), 0);
		EXPECT_EQ(ksim_wq_live(), 0);
		EXPECT_EQ(ksim_psy_live(), 0);
		EXPECT_EQ(ksim_typec_ports(), 0);
		EXPECT_EQ(ksim_timers_armed(), 0);
		ksim_advance_ms(50);
		EXPECT_EQ(ksim_iio_reads("cc1"), 0);
		EXPECT_STREQ(ksim_leak_report(), "");
		Free();
	}
}

void WaitForWaiter()
{
	while (ksim_wq_waiters() == 0)
		std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// A poll work item is held inside its measurement while remove or suspend
// runs; it then sees a change. Nothing may be left armed, queued or running.
TEST_F(Ccwatch, RemoveAndSuspendAgainstAHeldPoll)
{
	enum Debounce { kNone, kQueuedBehind, kRunningBeside };
	struct Case {
		const char *what;
		bool suspend;
		Debounce debounce;  // the debounce timer fired while the poll is held
	};
	const Case cases[] = {
		{"remove", false, kNone},
		{"remove with a debounce queued behind", false, kQueuedBehind},
		{"remove with a debounce on the other processor", false, kRunningBeside},
		{"suspend", true, kNone},
		{"suspend with a debounce queued behind", true, kQueuedBehind},
		{"suspend with a debounce on the other processor", true, kRunningBeside},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Fresh();
		ksim_wq_mode(KSIM_WQ_THREADS);
		if (c.debounce == kRunningBeside)
			ksim_timer_cpu(1, 1);
		ASSERT_EQ(Probe(0, 0), 0);
		ksim_advance_ms(10);
		if (c.debounce != kNone) {
			ksim_iio_at("cc1", 15, 700);
			ksim_advance_ms(10);  // the poll at 20 ms arms the debounce for 30 ms
		}
		ksim_gate("cc1", 0);
		ksim_advance_ms(10);  // the poll is held; a debounce fires behind or beside it
		ksim_gate_wait_held();
		if (c.debounce == kQueuedBehind)
			ksim_wq_pause(true);  // it stays queued until cancelled
		ksim_iio_at("cc1", ksim_now_ns() / 1000000, 1300);  // the held poll sees a change

		const int reads_before = ksim_iio_reads("cc1");
		std::thread stopper([&] {
			if (c.suspend)
				EXPECT_EQ(ksim_pdev_pm(pdev_, KSIM_PM_SUSPEND), 0);
			else
				ksim_pdev_unbind(pdev_);
		});
		WaitForWaiter();
		ksim_gate_open();
		stopper.join();
		ksim_wq_pause(false);

		EXPECT_EQ(ksim_timers_armed(), 0);
		EXPECT_EQ(ksim_wq_busy(), 0);
		EXPECT_EQ(ksim_faults(), 0) << ksim_fault_text();
		ksim_advance_ms(100);
		EXPECT_EQ(ksim_faults(), 0) << ksim_fault_text();
		// the held read and, at most, a debounce waiting for it
		EXPECT_LE(ksim_iio_reads("cc1"), reads_before + 1);
		EXPECT_GE(ksim_log_count(kDbg, "CC1 Voltage: 1300 mV"), 1);

		if (!c.suspend) {
			EXPECT_EQ(ksim_wq_live(), 0);
			EXPECT_EQ(ksim_typec_ports(), 0);
			EXPECT_EQ(ksim_psy_live(), 0);
		} else {
			EXPECT_EQ(ksim_wq_live(), 1);
			// a change made during sleep
			ksim_iio_at("cc1", ksim_now_ns() / 1000000, 700);
			const int changed = Changed();
			const int reads = ksim_iio_reads("cc1");
			EXPECT_EQ(ksim_pdev_pm(pdev_, KSIM_PM_RESUME), 0);
			EXPECT_EQ(ksim_timers_armed(), 1);  // the poll only
			EXPECT_EQ(ksim_iio_reads("cc1"), reads);
			ksim_advance_ms(10);
			EXPECT_EQ(ksim_iio_reads("cc1"), reads + 1);
			EXPECT_EQ(Changed(), changed);
			ksim_advance_ms(10);
			EXPECT_EQ(CurrentMa(), 1500);
			EXPECT_EQ(ksim_typec_opmode(), 1);
			EXPECT_EQ(Changed(), changed + 1);
		}
		Finish();
	}
}

// Suspend, freeze and power-off stop the poll; resume, thaw and restore
// start it again.
TEST_F(Ccwatch, SleepOperations)
{
	ASSERT_EQ(Probe(0, 0), 0);
	const int pairs[][2] = {{KSIM_PM_SUSPEND, KSIM_PM_RESUME},
				{KSIM_PM_FREEZE, KSIM_PM_THAW},
				{KSIM_PM_POWEROFF, KSIM_PM_RESTORE}};
	for (auto &p : pairs) {
		EXPECT_EQ(ksim_pdev_pm(pdev_, p[0]), 0);
		EXPECT_EQ(ksim_timers_armed(), 0);
		const int reads = ksim_iio_reads("cc1");
		ksim_advance_ms(50);
		EXPECT_EQ(ksim_iio_reads("cc1"), reads);
		EXPECT_EQ(ksim_pdev_pm(pdev_, p[1]), 0);
		ksim_advance_ms(10);
		EXPECT_EQ(ksim_iio_reads("cc1"), reads + 1);
	}
}

// A poll and a debounce on the two processors, one of them held at the
// gate: the reported current and the port's mode agree afterwards.
TEST_F(Ccwatch, PollAndDebounceOnTwoProcessors)
{
	struct Case {
		const char *where;
		int skip;
	};
	const Case cases[] = {{"cc1", 0}, {"cc1", 1}, {"cc2", 0}, {"cc2", 1}};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.where) + " read " + std::to_string(c.skip) + " held");
		Fresh(false);
		ksim_wq_mode(KSIM_WQ_THREADS);
		ksim_timer_cpu(0, 0);
		ksim_timer_cpu(1, 1);
		ASSERT_EQ(Probe(0, 0), 0);
		ksim_iio_at("cc1", 5, 700);
		ksim_advance_ms(10);  // the poll sees 1500 mA and arms the debounce
		ksim_iio_at("cc1", 15, 1300);
		ksim_gate(c.where, c.skip);
		ksim_advance_ms(10);  // poll and debounce fire together
		ksim_gate_wait_held();
		std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the other goes as far as it can
		ksim_iio_at("cc1", 20, 700);
		// the property reader runs meanwhile, in its own context
		std::thread reader([] {
			for (int i = 0; i < 50; i++)
				CurrentMa();
		});
		ksim_gate_open();
		reader.join();
		ksim_wq_wait_idle();
		const int ma = CurrentMa();
		EXPECT_TRUE(ma == 1500 || ma == 3000) << ma;
		EXPECT_EQ(ksim_typec_opmode(), ModeOf(ma));
		ksim_advance_ms(40);
		EXPECT_EQ(CurrentMa(), 1500);
		EXPECT_EQ(ksim_typec_opmode(), 1);
		EXPECT_EQ(ksim_faults(), 0) << ksim_fault_text();
		Finish();
	}
}

// The debounce is held while it announces a 1500 mA change; meanwhile the
// next poll measures 3000 mA on the other processor. The mode the debounce
// then sets must still be the one of the current it reports.
TEST_F(Ccwatch, PollDuringAReportDoesNotChangeItsMode)
{
	ksim_wq_mode(KSIM_WQ_THREADS);
	ksim_timer_cpu(0, 0);
	ksim_timer_cpu(1, 1);
	ASSERT_EQ(Probe(0, 0), 0);
	ksim_iio_at("cc1", 5, 700);
	ksim_advance_ms(10);
	ksim_gate("power_supply_changed", 0);
	ksim_advance_ms(10);  // the debounce confirms 1500 mA and is held announcing it
	ksim_gate_wait_held();
	ksim_iio_at("cc1", 25, 1300);
	ksim_advance_ms(10);  // the poll at 30 ms measures 3000 mA
	std::this_thread::sleep_for(std::chrono::milliseconds(5));
	ksim_gate_open();
	ksim_wq_wait_idle();
	EXPECT_EQ(CurrentMa(), 1500);
	EXPECT_EQ(ksim_typec_opmode(), 1);
	ksim_advance_ms(20);  // and then 3000 mA is confirmed
	EXPECT_EQ(CurrentMa(), 3000);
	EXPECT_EQ(ksim_typec_opmode(), 2);
}

// A lasting fault state logs a bounded number of lines, not one a poll.
TEST_F(Ccwatch, LastingErrorsAreRateLimited)
{
	struct Case {
		int cc1, cc2;
		const char *text;
	};
	const Case cases[] = {
		{1000, 1000, "Error: Both CC lines attached"},
		{2400, 0, "Unexpected CC voltage"},
		{-EIO, 0, "Failed to read CC1 voltage: -5"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		Fresh(false);
		if (c.cc1 < 0)
			ksim_iio_error_at("cc1", 0, c.cc1);
		ASSERT_EQ(Probe(c.cc1 < 0 ? 0 : c.cc1, c.cc2), 0);
		if (c.cc1 < 0)
			ksim_iio_error_at("cc1", 0, c.cc1);  // the later row wins
		ksim_advance_ms(10000);
		EXPECT_EQ(ksim_iio_reads("cc1"), 1000);
		const int lines = ksim_log_count(kErr, c.text);
		EXPECT_GE(lines, 1);
		EXPECT_LE(lines, 30);
		Finish();
	}
}

}  // namespace
