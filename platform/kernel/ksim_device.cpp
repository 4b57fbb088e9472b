// Devices and their managed resources, the device log, fwnodes, IIO
// channels, the power_supply and typec classes, and the module itself.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <linux/err.h>
#include <linux/iio/consumer.h>
#include <linux/mod_devicetable.h>
#include <linux/platform_device.h>
#include <linux/power_supply.h>
#include <linux/property.h>
#include <linux/usb/typec.h>

#include "platform/kernel/ksim.h"
#include "platform/kernel/ksim_internal.h"

// Simulated devices, IIO channels, power supplies and typec ports sit in tables behind the harness
// lock. A test creates a device and binds it, which matches a registered driver by its compatible
// string and calls probe. The devm_ functions that probe calls push release entries on the device,
// and a failed probe or an unbind runs them newest first. Driver callbacks run with the lock free,
// because they call back into functions here that take it. Supplies and ports are marked dead
// rather than erased until reset, so late use can be recorded as a fault.
struct fwnode_handle {
	std::string name;
	int refs = 0;
};

struct iio_channel {
	std::string name;
};

// Stays in s_psys after release with live false, so a driver's stale pointer still refers to valid
// memory until reset.
struct power_supply {
	const power_supply_desc *desc;
	void *drv_data;
	device *dev;
	int changed = 0;
	bool live = true;
};

// Holds a copy of the capability, so its fwnode can be looked up even after the caller's structure
// is gone.
struct typec_port {
	typec_capability cap;
	bool live = true;
};

// Weak, so the harness also links without a driver module; the address is then null and
// ksim_module_load returns -ENOENT.
extern "C" int ksim_module_init(void) __attribute__((weak));
extern "C" void ksim_module_exit(void) __attribute__((weak));

namespace ksim {
namespace {

// One entry of a device's release stack. A nonzero size makes ReleaseAll look for timers and work
// items inside the block before it is freed.
struct Res {
	void (*release)(void *);
	void *ptr;
	size_t size;  // memory whose contents the driver owns, 0 otherwise
};

// Kept on the heap because pdev.dev.ksim points back to it and the names in pdev point into its
// strings; growing s_devs must not move it.
struct DevRec {
	platform_device pdev{};
	std::string name;
	std::string compatible;
	std::unique_ptr<fwnode_handle> connector;
	std::vector<Res> res;
	std::string deferred;
};

// A nonzero err makes the read fail, and mv is then ignored.
struct Sample {
	s64 at_ms;
	int mv;
	int err;
};

// live counts handles given out and not yet released; reads counts attempts, including those that
// return an error.
struct Chan {
	int get_err = 0;
	std::vector<Sample> table;
	int reads = 0;
	int live = 0;
};

// Not recursive: a function that takes the lock itself deadlocks if called with it held. The
// *Locked functions and Fault expect it held.
std::mutex s_lock;
std::condition_variable s_changed;
std::vector<std::string> s_faults;
// This string and s_leaks back the pointers handed to tests; a pointer holds only until the next
// call that rebuilds its string.
std::string s_fault_text;
std::string s_leaks;

std::vector<std::unique_ptr<DevRec>> s_devs;
std::vector<platform_driver *> s_drivers;
int s_fail[KSIM_FAIL_KINDS];

bool s_debug;
std::vector<std::string> s_log;

std::map<std::string, Chan> s_chans;
// Catches one caller per arming. open stays true after ksim_gate_open until the gate is armed
// again.
struct {
	std::string name;
	int skip = 0;
	bool armed = false;
	int held = 0;
	bool open = false;
} s_gate;

std::vector<std::unique_ptr<power_supply>> s_psys;
std::vector<std::unique_ptr<typec_port>> s_ports;
int s_opmode_calls;
int s_opmode = -1;
s64 s_opmode_at;

// Holds the caller here when the gate is armed for this place.
void PassGateLocked(Guard &g, const std::string &where)
{
	if (!s_gate.armed || s_gate.name != where)
		return;
	// With skip 2, the first two callers lower it to 1 and 0 and pass; the third is held.
	if (s_gate.skip > 0) {
		s_gate.skip--;
		return;
	}
	// Disarmed before waiting, so later callers at the same place go straight through while this
	// one is held.
	s_gate.armed = false;
	s_gate.held++;
	// Wakes ksim_gate_wait_held, and also SettleLocked, which stops waiting for idle workers once
	// a caller is held. The wait below frees the lock, so the test can change samples and open the
	// gate.
	Changed().notify_all();
	Changed().wait(g, [] { return s_gate.open; });
	s_gate.held--;
	Changed().notify_all();
}

DevRec *Rec(const device *dev) { return static_cast<DevRec *>(dev->ksim); }

void AddRes(device *dev, void (*release)(void *), void *ptr, size_t size)
{
	Guard g(Lock());
	Rec(dev)->res.push_back({release, ptr, size});
}

// Releases a device's managed resources, newest first.
void ReleaseAll(DevRec *d)
{
	// Takes one entry per round and calls its release with the lock free, since ReleaseChannel and
	// ReleaseSupply take it themselves.
	for (;;) {
		Res r;
		{
			Guard g(Lock());
			if (d->res.empty())
				return;
			r = d->res.back();
			d->res.pop_back();
			// Must come before the release: it reports timers and work items in the block and
			// drops the armed and queued ones, so they can't be used after the memory is gone.
			if (r.size)
				CheckFreedLocked(r.ptr, r.size);
		}
		r.release(r.ptr);
	}
}

std::string Format(const char *fmt, va_list ap)
{
	// Longer text is cut to 511 characters. Trailing newlines are dropped so that each log entry
	// is one line.
	char buf[512];
	vsnprintf(buf, sizeof(buf), fmt, ap);
	std::string s = buf;
	while (!s.empty() && s.back() == '\n')
		s.pop_back();
	return s;
}

// Levels other than 3 and 4 come out as "dbg".
const char *Level(int level) { return level == 3 ? "err" : level == 4 ? "warn" : "dbg"; }

void ReleaseChannel(void *p)
{
	auto *c = static_cast<iio_channel *>(p);
	{
		Guard g(Lock());
		s_chans[c->name].live--;
	}
	delete c;
}

void ReleaseSupply(void *p)
{
	Guard g(Lock());
	static_cast<power_supply *>(p)->live = false;
}

}  // namespace

std::mutex &Lock() { return s_lock; }
std::condition_variable &Changed() { return s_changed; }

void Fault(const std::string &text) { s_faults.push_back(text); }

// Reads and clears in one step, so an injected failure hits exactly one call even with several
// threads.
int TakeFailure(int kind)
{
	Guard g(Lock());
	const int err = s_fail[kind];
	s_fail[kind] = 0;
	return err;
}

void LogLocked(int level, const std::string &line)
{
	s_log.push_back(std::string(Level(level)) + " " + line);
}

int GateHeldLocked() { return s_gate.held; }

void ResetDevicesLocked()
{
	// Destroys the records without running their release entries, so ksim_reset unbinds the
	// devices first.
	s_devs.clear();
	s_drivers.clear();
	for (int &f : s_fail)
		f = 0;
	s_debug = false;
	s_log.clear();
	s_chans.clear();
	s_gate = {};
	s_psys.clear();
	s_ports.clear();
	s_opmode_calls = 0;
	s_opmode = -1;
	s_opmode_at = 0;
	// Also drops faults raised while ksim_reset was unbinding devices.
	s_faults.clear();
}

}  // namespace ksim

using namespace ksim;

/* ---- harness control ---- */

extern "C" void ksim_reset(void)
{
	// a test that failed half-way may leave devices bound
	std::vector<platform_device *> bound;
	{
		// Pointers are gathered first because ksim_pdev_unbind takes the lock itself.
		Guard g(Lock());
		for (auto &d : s_devs)
			if (d->pdev.dev.driver)
				bound.push_back(&d->pdev);
	}
	for (platform_device *p : bound)
		ksim_pdev_unbind(p);
	Guard g(Lock());
	// The scheduler goes first: it joins the worker threads, so none is still running driver code
	// when the device tables are emptied.
	ResetSchedLocked();
	ResetDevicesLocked();
}

extern "C" const char *ksim_leak_report(void)
{
	Guard g(Lock());
	s_leaks.clear();
	for (auto &d : s_devs) {
		// Resources of a bound device are in normal use and not counted; channels, supplies and
		// ports below are reported even while their device is bound.
		if (!d->pdev.dev.driver && !d->res.empty())
			s_leaks += d->name + ": " + std::to_string(d->res.size()) + " managed resource(s) left; ";
		if (d->connector && d->connector->refs)
			s_leaks += d->name + ": connector node holds " + std::to_string(d->connector->refs) + " reference(s); ";
	}
	for (auto &c : s_chans)
		if (c.second.live)
			s_leaks += "channel " + c.first + " still held; ";
	for (auto &p : s_psys)
		if (p->live)
			s_leaks += std::string("supply ") + p->desc->name + " still registered; ";
	for (auto &p : s_ports)
		if (p->live)
			s_leaks += "typec port still registered; ";
	LeaksSchedLocked(s_leaks);
	for (auto &f : s_faults)
		s_leaks += "fault: " + f + "; ";
	return s_leaks.c_str();
}

extern "C" int ksim_faults(void)
{
	Guard g(Lock());
	return (int)s_faults.size();
}

extern "C" const char *ksim_fault_text(void)
{
	Guard g(Lock());
	s_fault_text.clear();
	for (auto &f : s_faults)
		s_fault_text += f + "; ";
	return s_fault_text.c_str();
}

// Overwrites a failure of the same kind that was not yet taken; an err of 0 withdraws it.
extern "C" void ksim_fail(int kind, int err)
{
	Guard g(Lock());
	s_fail[kind] = err;
}

extern "C" int ksim_module_load(void) { return ksim_module_init ? ksim_module_init() : -ENOENT; }

extern "C" void ksim_module_unload(void)
{
	if (ksim_module_exit)
		ksim_module_exit();
}

/* ---- platform bus ---- */

extern "C" int platform_driver_register(struct platform_driver *drv)
{
	// Only records the driver. Probing waits for ksim_pdev_bind, so the test decides when it
	// happens.
	Guard g(Lock());
	s_drivers.push_back(drv);
	return 0;
}

extern "C" void platform_driver_unregister(struct platform_driver *drv)
{
	// Bound devices are collected under the lock and unbound without it, and the driver leaves the
	// list last.
	std::vector<platform_device *> bound;
	{
		Guard g(Lock());
		for (auto &d : s_devs)
			if (d->pdev.dev.driver == &drv->driver)
				bound.push_back(&d->pdev);
	}
	for (platform_device *p : bound)
		ksim_pdev_unbind(p);
	Guard g(Lock());
	std::erase(s_drivers, drv);
}

extern "C" struct platform_device *ksim_pdev_new(const char *name, const char *compatible,
						 bool connector)
{
	Guard g(Lock());
	auto d = std::make_unique<DevRec>();
	d->name = name;
	d->compatible = compatible;
	d->pdev.name = d->name.c_str();
	d->pdev.id = -1;
	d->pdev.dev.init_name = d->name.c_str();
	d->pdev.dev.ksim = d.get();
	if (connector) {
		d->connector = std::make_unique<fwnode_handle>();
		d->connector->name = "connector";
	}
	s_devs.push_back(std::move(d));
	return &s_devs.back()->pdev;
}

// The first registered driver with a matching entry wins. A table ends at the entry with an empty
// compatible string, and a driver without a table matches nothing.
static platform_driver *MatchLocked(DevRec *d)
{
	for (platform_driver *drv : s_drivers)
		for (const of_device_id *id = drv->driver.of_match_table; id && id->compatible[0]; id++)
			if (d->compatible == id->compatible)
				return drv;
	return nullptr;
}

extern "C" int ksim_pdev_bind(struct platform_device *pdev)
{
	DevRec *d = Rec(&pdev->dev);
	platform_driver *drv;
	{
		Guard g(Lock());
		drv = MatchLocked(d);
		if (!drv)
			return -ENODEV;
		// Set before probe, so the device already shows its driver while probe runs.
		pdev->dev.driver = &drv->driver;
		// An old deferral reason must not outlive a new attempt.
		d->deferred.clear();
	}
	const int ret = drv->probe(pdev);
	if (ret) {
		// Covers deferral as well: -EPROBE_DEFER releases everything like other errors, and
		// nothing retries until the test binds again.
		ReleaseAll(d);
		Guard g(Lock());
		pdev->dev.driver = nullptr;
		pdev->dev.driver_data = nullptr;
	}
	return ret;
}

// Does nothing for an unbound device, so ksim_pdev_free can call it unconditionally.
extern "C" void ksim_pdev_unbind(struct platform_device *pdev)
{
	DevRec *d = Rec(&pdev->dev);
	const device_driver *dd;
	{
		Guard g(Lock());
		dd = pdev->dev.driver;
	}
	if (!dd)
		return;
	platform_driver *drv = container_of(const_cast<device_driver *>(dd), platform_driver, driver);
	// remove runs while managed memory still exists, because the driver's own data may live there;
	// only then are the resources released.
	if (drv->remove)
		drv->remove(pdev);
	ReleaseAll(d);
	Guard g(Lock());
	pdev->dev.driver = nullptr;
	pdev->dev.driver_data = nullptr;
}

extern "C" bool ksim_pdev_bound(struct platform_device *pdev)
{
	Guard g(Lock());
	return pdev->dev.driver != nullptr;
}

extern "C" int ksim_pdev_pm(struct platform_device *pdev, int op)
{
	const dev_pm_ops *pm = pdev->dev.driver ? pdev->dev.driver->pm : nullptr;
	if (!pm)
		return -ENODEV;
	// The order must follow the KSIM_PM_ enum, as op is the index: KSIM_PM_FREEZE is 2 and picks
	// pm->freeze. A callback left null gives -ENOSYS, a device without a driver or pm table
	// -ENODEV.
	int (*const fns[])(device *) = {pm->suspend, pm->resume, pm->freeze,
					pm->thaw, pm->poweroff, pm->restore};
	return fns[op] ? fns[op](&pdev->dev) : -ENOSYS;
}

extern "C" void ksim_pdev_free(struct platform_device *pdev)
{
	ksim_pdev_unbind(pdev);
	Guard g(Lock());
	// Destroys the record, so pdev and strings obtained from it are invalid afterwards.
	std::erase_if(s_devs, [&](auto &d) { return &d->pdev == pdev; });
}

extern "C" const char *ksim_deferred_reason(struct platform_device *pdev)
{
	Guard g(Lock());
	return Rec(&pdev->dev)->deferred.c_str();
}

extern "C" int ksim_devres_count(struct platform_device *pdev)
{
	Guard g(Lock());
	return (int)Rec(&pdev->dev)->res.size();
}

extern "C" int ksim_fwnode_refs(struct platform_device *pdev)
{
	Guard g(Lock());
	DevRec *d = Rec(&pdev->dev);
	return d->connector ? d->connector->refs : 0;
}

// Takes no reference, so looking at the node doesn't disturb the count that ksim_fwnode_refs
// reports.
extern "C" struct fwnode_handle *ksim_pdev_connector(struct platform_device *pdev)
{
	Guard g(Lock());
	return Rec(&pdev->dev)->connector.get();
}

/* ---- managed memory ---- */

extern "C" void *devm_kzalloc(struct device *dev, size_t size, gfp_t gfp)
{
	// Any nonzero injected value makes the allocation return null; the number itself is not passed
	// on.
	if (TakeFailure(KSIM_FAIL_KZALLOC))
		return nullptr;
	void *p = calloc(1, size);
	AddRes(dev, free, p, size);
	return p;
}

extern "C" char *devm_kasprintf(struct device *dev, gfp_t gfp, const char *fmt, ...)
{
	if (TakeFailure(KSIM_FAIL_KASPRINTF))
		return nullptr;
	char *s = nullptr;
	va_list ap;
	va_start(ap, fmt);
	const int n = vasprintf(&s, fmt, ap);
	va_end(ap);
	if (n < 0)
		return nullptr;
	// The extra byte is the terminator: a 5-character string is recorded as 6 bytes.
	AddRes(dev, free, s, (size_t)n + 1);
	return s;
}

/* ---- device log ---- */

extern "C" void ksim_dev_printk(int level, const struct device *dev, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	const std::string text = Format(fmt, ap);
	va_end(ap);
	Guard g(Lock());
	// Debug lines are dropped, not stored, while debug is off; turning it on later doesn't bring
	// them back.
	if (level == 7 && !s_debug)
		return;
	LogLocked(level, std::string(dev_name(dev)) + ": " + text);
}

extern "C" int dev_err_probe(const struct device *dev, int err, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	const std::string text = Format(fmt, ap);
	va_end(ap);
	Guard g(Lock());
	// A deferral is kept as the device's reason and logged only in debug mode. Other errors are
	// logged at level 3, for instance -22 as "error -22: " before the text. err comes back
	// unchanged so a probe can return it directly.
	if (err == -EPROBE_DEFER) {
		Rec(dev)->deferred = text;
		if (s_debug)
			LogLocked(7, std::string(dev_name(dev)) + ": " + text);
	} else {
		LogLocked(3, std::string(dev_name(dev)) + ": error " + std::to_string(err) + ": " + text);
	}
	return err;
}

extern "C" void ksim_log_debug(bool on)
{
	Guard g(Lock());
	s_debug = on;
}

extern "C" int ksim_log_lines(void)
{
	Guard g(Lock());
	return (int)s_log.size();
}

extern "C" const char *ksim_log_line(int i)
{
	Guard g(Lock());
	// An index out of range gives an empty string. The pointer may go stale once another line is
	// logged, because the vector can move its strings.
	return i >= 0 && i < (int)s_log.size() ? s_log[i].c_str() : "";
}

extern "C" int ksim_log_count(int level, const char *text)
{
	Guard g(Lock());
	const std::string head = Level(level);
	int n = 0;
	for (auto &l : s_log)
		if (l.compare(0, head.size() + 1, head + " ") == 0 && l.find(text) != std::string::npos)
			n++;
	return n;
}

/* ---- fwnodes ---- */

extern "C" struct fwnode_handle *device_get_named_child_node(const struct device *dev,
							     const char *childname)
{
	Guard g(Lock());
	DevRec *d = Rec(dev);
	if (!d->connector || d->connector->name != childname)
		return nullptr;
	// The caller owns this reference and gives it back with fwnode_handle_put; otherwise the leak
	// report names the device.
	d->connector->refs++;
	return d->connector.get();
}

extern "C" struct fwnode_handle *fwnode_handle_get(struct fwnode_handle *fwnode)
{
	Guard g(Lock());
	if (fwnode)
		fwnode->refs++;
	return fwnode;
}

extern "C" void fwnode_handle_put(struct fwnode_handle *fwnode)
{
	Guard g(Lock());
	if (!fwnode)
		return;
	// The count never drops below 0; the surplus put is recorded instead.
	if (fwnode->refs <= 0)
		Fault("fwnode reference put twice");
	else
		fwnode->refs--;
}

/* ---- IIO ---- */

extern "C" void ksim_iio_channel(const char *name)
{
	Guard g(Lock());
	// The lookup alone creates the entry. A channel with no samples exists and reads as 0.
	s_chans[name];
}

extern "C" void ksim_iio_get_error(const char *name, int err)
{
	Guard g(Lock());
	s_chans[name].get_err = err;
}

extern "C" void ksim_iio_at(const char *name, s64 at_ms, int mv)
{
	Guard g(Lock());
	// Rows may be added in any order and while a read is held at the gate, since the read searches
	// the table afterwards.
	s_chans[name].table.push_back({at_ms, mv, 0});
}

extern "C" void ksim_iio_error_at(const char *name, s64 at_ms, int err)
{
	Guard g(Lock());
	s_chans[name].table.push_back({at_ms, 0, err});
}

extern "C" int ksim_iio_reads(const char *name)
{
	Guard g(Lock());
	auto it = s_chans.find(name);
	return it == s_chans.end() ? 0 : it->second.reads;
}

extern "C" void ksim_gate(const char *where, int skip)
{
	Guard g(Lock());
	s_gate.name = where;
	s_gate.skip = skip;
	s_gate.armed = true;
	// Without this, a gate opened earlier would let the next caller straight through.
	s_gate.open = false;
}

extern "C" void ksim_gate_wait_held(void)
{
	Guard g(Lock());
	Changed().wait(g, [] { return s_gate.held > 0; });
}

extern "C" void ksim_gate_open(void)
{
	Guard g(Lock());
	s_gate.open = true;
	Changed().notify_all();
}

extern "C" struct iio_channel *devm_iio_channel_get(struct device *dev, const char *consumer_channel)
{
	iio_channel *c;
	{
		Guard g(Lock());
		auto it = s_chans.find(consumer_channel);
		if (it == s_chans.end())
			return (iio_channel *)ERR_PTR(-ENODEV);
		if (it->second.get_err)
			return (iio_channel *)ERR_PTR(it->second.get_err);
		// Counted per handle, so two lookups of one channel need two releases before it stops
		// showing as held.
		it->second.live++;
		c = new iio_channel{consumer_channel};
	}
	// Outside the block above because AddRes takes the lock. Size 0 skips the freed-memory check,
	// as the handle holds no driver data.
	AddRes(dev, ReleaseChannel, c, 0);
	return c;
}

extern "C" int iio_read_channel_processed(struct iio_channel *chan, int *val)
{
	Guard g(Lock());
	Chan &c = s_chans[chan->name];
	// Counted before the gate, so a test sees the read while it is held.
	c.reads++;
	PassGateLocked(g, chan->name);
	const Sample *row = nullptr;
	// Picks the latest row not after the clock, and on equal times the one added last. With rows
	// at 0 ms = 300 and 50 ms = 900, a read at 20 ms gives 300 and at 50 ms gives 900.
	for (const Sample &s : c.table)
		if (s.at_ms * 1000000 <= NowLocked() && (!row || s.at_ms >= row->at_ms))
			row = &s;
	// An error row leaves *val untouched. Before the first row's time the reading is 0.
	if (row && row->err)
		return row->err;
	*val = row ? row->mv : 0;
	return 1;  // the value is an integer
}

/* ---- power_supply class ---- */

extern "C" struct power_supply *devm_power_supply_register(struct device *parent,
							   const struct power_supply_desc *desc,
							   const struct power_supply_config *cfg)
{
	if (const int err = TakeFailure(KSIM_FAIL_PSY_REGISTER))
		return (power_supply *)ERR_PTR(err);
	power_supply *p;
	{
		Guard g(Lock());
		s_psys.push_back(std::make_unique<power_supply>());
		p = s_psys.back().get();
		// Only the pointer is kept, so desc must outlive the registration: ksim_psy_find and
		// ksim_psy_get read through it.
		p->desc = desc;
		p->drv_data = cfg ? cfg->drv_data : nullptr;
		p->dev = parent;
	}
	AddRes(parent, ReleaseSupply, p, 0);
	return p;
}

extern "C" void *power_supply_get_drvdata(struct power_supply *psy) { return psy->drv_data; }

extern "C" void power_supply_changed(struct power_supply *psy)
{
	Guard g(Lock());
	if (!psy->live)
		Fault("power_supply_changed on an unregistered supply");
	// Counted before the gate, so ksim_psy_changed already includes a call that is being held.
	psy->changed++;
	PassGateLocked(g, "power_supply_changed");
}

extern "C" struct power_supply *ksim_psy_find(const char *name)
{
	Guard g(Lock());
	for (auto &p : s_psys)
		if (p->live && p->desc->name && !strcmp(p->desc->name, name))
			return p.get();
	return nullptr;
}

extern "C" const struct power_supply_desc *ksim_psy_desc(struct power_supply *psy) { return psy->desc; }

extern "C" int ksim_psy_get(struct power_supply *psy, int prop, int *val)
{
	{
		// The lock covers only the live check; get_property runs without it because it may call
		// functions here that take it.
		Guard g(Lock());
		if (!psy->live)
			return -ENODEV;
	}
	union power_supply_propval v = {};
	// v starts zeroed, so *val is 0 when the callback fails without setting a value.
	const int ret = psy->desc->get_property(psy, (enum power_supply_property)prop, &v);
	*val = v.intval;
	return ret;
}

extern "C" int ksim_psy_changed(struct power_supply *psy)
{
	Guard g(Lock());
	return psy->changed;
}

extern "C" int ksim_psy_live(void)
{
	Guard g(Lock());
	int n = 0;
	for (auto &p : s_psys)
		n += p->live;
	return n;
}

/* ---- typec class ---- */

extern "C" int typec_get_fw_cap(struct typec_capability *cap, struct fwnode_handle *fwnode)
{
	if (const int err = TakeFailure(KSIM_FAIL_FW_CAP))
		return err;
	Guard g(Lock());
	// The caller must hold a reference on the node, as from device_get_named_child_node; a missing
	// one is a fault and -EINVAL, with cap left unchanged.
	if (!fwnode || fwnode->refs <= 0) {
		Fault("typec_get_fw_cap on a node without a reference");
		return -EINVAL;
	}
	cap->type = TYPEC_PORT_SNK;
	cap->data = TYPEC_PORT_UFP;
	cap->revision = 0x0120;
	cap->fwnode = fwnode;
	return 0;
}

extern "C" struct typec_port *typec_register_port(struct device *parent,
						  const struct typec_capability *cap)
{
	if (const int err = TakeFailure(KSIM_FAIL_PORT_REGISTER))
		return (typec_port *)ERR_PTR(err);
	Guard g(Lock());
	// The fault is only recorded; the port is still registered, so the driver runs on and the test
	// sees the fault afterwards.
	if (!cap->fwnode || cap->fwnode->refs <= 0)
		Fault("port registered without its connector node");
	s_ports.push_back(std::make_unique<typec_port>());
	s_ports.back()->cap = *cap;
	return s_ports.back().get();
}

extern "C" void typec_unregister_port(struct typec_port *port)
{
	Guard g(Lock());
	// Null, an error pointer and a port already unregistered all count as misuse.
	if (!port || IS_ERR(port) || !port->live)
		Fault("typec_unregister_port on no registered port");
	else
		port->live = false;
}

extern "C" void typec_set_pwr_opmode(struct typec_port *port, enum typec_pwr_opmode mode)
{
	Guard g(Lock());
	if (!port || IS_ERR(port) || !port->live)
		Fault("typec_set_pwr_opmode on no registered port");
	// Recorded even after a fault. The time is that of the virtual clock, so a test can check
	// exactly when the mode was set.
	s_opmode_calls++;
	s_opmode = mode;
	s_opmode_at = NowLocked();
}

extern "C" int ksim_typec_ports(void)
{
	Guard g(Lock());
	int n = 0;
	for (auto &p : s_ports)
		n += p->live;
	return n;
}

extern "C" int ksim_typec_opmode_calls(void)
{
	Guard g(Lock());
	return s_opmode_calls;
}

extern "C" int ksim_typec_opmode(void)
{
	Guard g(Lock());
	return s_opmode;
}

extern "C" s64 ksim_typec_opmode_at_ns(void)
{
	Guard g(Lock());
	return s_opmode_at;
}

extern "C" struct fwnode_handle *ksim_typec_port_fwnode(void)
{
	Guard g(Lock());
	// The port registered last, even if it has since been unregistered; null only when none was
	// registered since reset.
	return s_ports.empty() ? nullptr : s_ports.back()->cap.fwnode;
}
