// Virtual clock, high-resolution timers, the rate limit and workqueues.
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <linux/device.h>
#include <linux/hrtimer.h>
#include <linux/workqueue.h>

#include "platform/kernel/ksim.h"
#include "platform/kernel/ksim_internal.h"

// A virtual clock moves only when a test advances it, firing due timers by expiry and letting the
// work they queue run before the next one. In step mode work runs on the thread that advances,
// flushes or waits; in threads mode each workqueue has one worker per simulated processor. All
// state is behind the harness lock, which is dropped around timer callbacks and work functions so
// they can call back in. Waiting threads sleep on Changed() and recheck their condition. Destroyed
// workqueues stay in the list until reset, so later use can be recorded as a fault.
struct workqueue_struct {
	std::string name;
	unsigned int flags = 0;
	int max_active = 0;
	bool destroyed = false;
	bool stop = false;
	std::deque<std::pair<u64, work_struct *>> queue[KSIM_CPUS];
	work_struct *running[KSIM_CPUS] = {};
	std::thread workers[KSIM_CPUS];
};

namespace ksim {
namespace {

// seq breaks ties: of two timers with the same expiry, the one armed first fires first.
struct TimerRec {
	s64 expires;
	u64 seq;
};

s64 s_now;
// One counter for timers and work items, which gives both a fixed order.
u64 s_seq;
std::map<hrtimer *, TimerRec> s_armed;
// The timer whose callback is running; it is not in s_armed then unless it was started again.
hrtimer *s_firing;
std::thread::id s_firing_thread;
int s_timer_inits;
std::map<int, int> s_timer_cpu;
// States seen so far, cleared by reset so that one test's suppression doesn't reach the next. Only
// pointers are kept, so each must still exist at reset.
std::set<ratelimit_state *> s_ratelimits;

int s_mode = KSIM_WQ_STEP;
std::vector<std::unique_ptr<workqueue_struct>> s_wqs;
int s_waiters;
bool s_paused;
std::string s_last_name;
unsigned int s_last_flags;
int s_last_max_active;
// The processor this thread acts as. A worker sets it once; ksim_advance_ns switches it around
// each timer callback.
thread_local int t_cpu;

int BusyLocked()
{
	int n = 0;
	for (auto &wq : s_wqs) {
		if (wq->destroyed)
			continue;
		for (int c = 0; c < KSIM_CPUS; c++)
			n += (int)wq->queue[c].size() + (wq->running[c] ? 1 : 0);
	}
	return n;
}

bool QueuedLocked(workqueue_struct *wq)
{
	for (int c = 0; c < KSIM_CPUS; c++)
		if (!wq->queue[c].empty() || wq->running[c])
			return true;
	return false;
}

// Runs the first item queued on a processor, with the lock released.
void RunFrontLocked(Guard &g, workqueue_struct *wq, int cpu)
{
	work_struct *w = wq->queue[cpu].front().second;
	wq->queue[cpu].pop_front();
	// Cleared before the function runs, so the item can be queued again while it is running.
	w->ksim_pending = 0;
	w->ksim_running = 1;
	wq->running[cpu] = w;
	g.unlock();
	w->func(w);
	g.lock();
	// The item is touched after its function returns, so its memory must outlive the call.
	w->ksim_running = 0;
	wq->running[cpu] = nullptr;
	Changed().notify_all();
}

// Step mode: runs the oldest queued item of wq (any when null) on this thread.
bool RunOneLocked(Guard &g, workqueue_struct *only)
{
	workqueue_struct *best_wq = nullptr;
	int best_cpu = 0;
	for (auto &wq : s_wqs) {
		if (wq->destroyed || (only && wq.get() != only))
			continue;
		// Each queue is in sequence order, so comparing the fronts is enough: with 7 and 4 in
		// front, 4 runs.
		for (int c = 0; c < KSIM_CPUS; c++)
			if (!wq->queue[c].empty() &&
			    (!best_wq || wq->queue[c].front().first < best_wq->queue[best_cpu].front().first)) {
				best_wq = wq.get();
				best_cpu = c;
			}
	}
	if (!best_wq)
		return false;
	RunFrontLocked(g, best_wq, best_cpu);
	return true;
}

void SettleLocked(Guard &g)
{
	if (s_mode == KSIM_WQ_STEP) {
		// Items queued by the items run here are run as well, so the loop ends only once nothing
		// queues more.
		while (RunOneLocked(g, nullptr)) {
		}
		return;
	}
	// A caller held at the gate ends the wait too, since the thread waiting here may be the one
	// that has to open it.
	Changed().wait(g, [] { return BusyLocked() == 0 || GateHeldLocked() > 0; });
}

void Worker(workqueue_struct *wq, int cpu)
{
	t_cpu = cpu;
	Guard g(Lock());
	for (;;) {
		// stop overrides a pause, and the thread leaves only when its queue is empty, so items
		// already queued still run.
		Changed().wait(g, [&] { return wq->stop || (!s_paused && !wq->queue[cpu].empty()); });
		if (wq->queue[cpu].empty())
			break;
		RunFrontLocked(g, wq, cpu);
	}
}

void DrainLocked(Guard &g, workqueue_struct *wq)
{
	if (s_mode == KSIM_WQ_STEP) {
		while (RunOneLocked(g, wq)) {
		}
		return;
	}
	// Lets a test see through ksim_wq_waiters that a caller has reached the wait, before it lets
	// the workers go on.
	s_waiters++;
	Changed().notify_all();
	Changed().wait(g, [&] { return !QueuedLocked(wq); });
	s_waiters--;
}

void StopWorkersLocked(Guard &g, workqueue_struct *wq)
{
	wq->stop = true;
	Changed().notify_all();
	// Workers need the lock to wake up and leave, so joining with it held would deadlock. In step
	// mode there are no threads to join.
	g.unlock();
	for (auto &t : wq->workers)
		if (t.joinable())
			t.join();
	g.lock();
}

}  // namespace

s64 NowLocked() { return s_now; }

void CheckFreedLocked(const void *base, size_t size)
{
	// The end is exclusive: for base 0x100 and size 0x40, 0x13f is inside and 0x140 is not.
	auto inside = [&](const void *p) {
		return (const char *)p >= (const char *)base && (const char *)p < (const char *)base + size;
	};
	for (auto it = s_armed.begin(); it != s_armed.end();) {
		if (inside(it->first)) {
			Fault("a timer is armed in freed memory");
			// Removed as well as reported, so the clock never fires it in freed memory.
			it = s_armed.erase(it);
		} else {
			++it;
		}
	}
	for (auto &wq : s_wqs)
		for (int c = 0; c < KSIM_CPUS; c++) {
			// A running item can only be reported; its function is already executing.
			if (wq->running[c] && inside(wq->running[c]))
				Fault("a work item runs in freed memory");
			for (auto it = wq->queue[c].begin(); it != wq->queue[c].end();) {
				if (inside(it->second)) {
					Fault("a work item is queued in freed memory");
					it = wq->queue[c].erase(it);
				} else {
					++it;
				}
			}
		}
}

void ResetSchedLocked()
{
	// The caller already holds the lock; adopting it gives StopWorkersLocked a guard to unlock and
	// relock. The release() below hands it back still locked.
	Guard g(Lock(), std::adopt_lock);
	for (auto &wq : s_wqs)
		if (!wq->destroyed) {
			// Items belong to the driver and may outlive the queue; a pending flag left set would
			// make queue_work refuse them later.
			for (int c = 0; c < KSIM_CPUS; c++)
				for (auto &item : wq->queue[c])
					item.second->ksim_pending = 0;
			for (int c = 0; c < KSIM_CPUS; c++)
				wq->queue[c].clear();
			StopWorkersLocked(g, wq.get());
		}
	g.release();
	s_wqs.clear();
	s_now = 0;
	s_seq = 0;
	s_armed.clear();
	s_firing = nullptr;
	s_timer_inits = 0;
	s_timer_cpu.clear();
	for (ratelimit_state *rs : s_ratelimits) {
		// A begin of 0 marks a window that hasn't started.
		rs->begin = 0;
		rs->printed = 0;
		rs->missed = 0;
	}
	s_mode = KSIM_WQ_STEP;
	s_waiters = 0;
	s_paused = false;
	s_last_name.clear();
	s_last_flags = 0;
	s_last_max_active = 0;
}

void LeaksSchedLocked(std::string &out)
{
	if (!s_armed.empty())
		out += std::to_string(s_armed.size()) + " timer(s) armed; ";
	for (auto &wq : s_wqs)
		if (!wq->destroyed)
			out += "workqueue \"" + wq->name + "\" not destroyed; ";
}

}  // namespace ksim

using namespace ksim;

/* ---- clock and timers ---- */

extern "C" s64 ksim_now_ns(void)
{
	Guard g(Lock());
	return s_now;
}

extern "C" void ksim_advance_ns(s64 ns)
{
	Guard g(Lock());
	const s64 target = s_now + ns;
	for (;;) {
		auto best = s_armed.end();
		// Searched afresh each round because callbacks and work may start or cancel timers. One
		// started for a time within target still fires in this call.
		for (auto it = s_armed.begin(); it != s_armed.end(); ++it)
			if (it->second.expires <= target &&
			    (best == s_armed.end() || it->second.expires < best->second.expires ||
			     (it->second.expires == best->second.expires && it->second.seq < best->second.seq)))
				best = it;
		if (best == s_armed.end())
			break;
		hrtimer *t = best->first;
		// A timer started for a time already past fires without moving the clock back.
		if (best->second.expires > s_now)
			s_now = best->second.expires;
		s_armed.erase(best);
		s_firing = t;
		s_firing_thread = std::this_thread::get_id();
		auto cpu = s_timer_cpu.find(t->ksim_index);
		const int saved_cpu = t_cpu;
		// Work queued by the callback goes to this processor's queue; timers without an entry use
		// processor 0.
		t_cpu = cpu == s_timer_cpu.end() ? 0 : cpu->second;
		g.unlock();
		const enum hrtimer_restart ret = t->function(t);
		g.lock();
		t_cpu = saved_cpu;
		s_firing = nullptr;
		// A start made by the callback itself takes precedence. Otherwise the expiry is reused, so
		// a restarting callback must move it on, as hrtimer_forward_now does, or it is due again
		// at once.
		if (ret == HRTIMER_RESTART && !s_armed.count(t))
			s_armed[t] = {t->ksim_expires, s_seq++};
		Changed().notify_all();
		// Settles after each timer, so in step mode work sees the clock at the moment its timer
		// fired, not at target.
		SettleLocked(g);
	}
	s_now = target;
	SettleLocked(g);
}

extern "C" void ksim_advance_ms(s64 ms) { ksim_advance_ns(ms * 1000000); }

extern "C" int ksim_timers_armed(void)
{
	Guard g(Lock());
	return (int)s_armed.size();
}

extern "C" void ksim_timer_cpu(int init_index, int cpu)
{
	Guard g(Lock());
	// cpu indexes the per-processor queues, so it must be below KSIM_CPUS.
	s_timer_cpu[init_index] = cpu;
}

extern "C" void hrtimer_init(struct hrtimer *timer, clockid_t clock, enum hrtimer_mode mode)
{
	Guard g(Lock());
	if (s_armed.count(timer))
		Fault("hrtimer_init on an armed timer");
	*timer = hrtimer{};
	timer->ksim_clock = clock;
	timer->ksim_mode = mode;
	// Numbers run from 0 after a reset, and initialising the same timer again takes a new one.
	timer->ksim_index = s_timer_inits++;
	if (clock != CLOCK_MONOTONIC)
		Fault("timer not on the monotonic clock");
}

extern "C" void hrtimer_start(struct hrtimer *timer, ktime_t tim, enum hrtimer_mode mode)
{
	Guard g(Lock());
	if (!timer->function)
		Fault("hrtimer_start without a callback");
	timer->ksim_expires = mode == HRTIMER_MODE_REL ? s_now + tim : tim;
	// Starting an armed timer replaces its expiry and moves it behind others due at the same time.
	s_armed[timer] = {timer->ksim_expires, s_seq++};
	Changed().notify_all();
}

extern "C" int hrtimer_cancel(struct hrtimer *timer)
{
	Guard g(Lock());
	// Waits for a running callback to finish, except when called from that callback, which would
	// wait for itself.
	Changed().wait(g, [&] {
		return s_firing != timer || s_firing_thread == std::this_thread::get_id();
	});
	// A restart is entered under the same lock hold that clears s_firing, so a timer re-armed by
	// its callback is found and removed here.
	return s_armed.erase(timer) ? 1 : 0;
}

extern "C" bool hrtimer_active(const struct hrtimer *timer)
{
	Guard g(Lock());
	return s_armed.count(const_cast<hrtimer *>(timer)) || s_firing == timer;
}

extern "C" u64 hrtimer_forward_now(struct hrtimer *timer, ktime_t interval)
{
	Guard g(Lock());
	if (timer->ksim_expires > s_now || interval <= 0)
		return 0;
	// Moves the expiry past now in whole intervals: expiry 100, now 350, interval 100 gives 250 /
	// 100 + 1 = 3 and a new expiry of 400.
	const u64 n = (u64)((s_now - timer->ksim_expires) / interval) + 1;
	timer->ksim_expires += (s64)n * interval;
	// An armed timer has a second copy of its expiry in s_armed, which must follow.
	auto it = s_armed.find(timer);
	if (it != s_armed.end())
		it->second.expires = timer->ksim_expires;
	return n;
}

/* ---- rate limit, on jiffies of the virtual clock ---- */

extern "C" int ___ratelimit(struct ratelimit_state *rs, const char *func)
{
	Guard g(Lock());
	s_ratelimits.insert(rs);
	// An interval of 0 means no limit.
	if (!rs->interval)
		return 1;
	// Starts at 1000 so that begin, once set, is not 0, the mark of an unstarted window.
	const unsigned long jiffies = 1000 + (unsigned long)(s_now / (1000000000 / HZ));
	if (!rs->begin)
		rs->begin = jiffies;
	if (rs->begin + rs->interval < jiffies) {
		if (rs->missed)
			LogLocked(4, std::string(func) + ": " + std::to_string(rs->missed) +
					     " callbacks suppressed");
		rs->begin = jiffies;
		rs->printed = 0;
		rs->missed = 0;
	}
	// With a burst of 10, ten calls in a window pass and the eleventh is counted as missed; a
	// burst of 0 lets none pass.
	if (rs->burst && rs->burst > rs->printed) {
		rs->printed++;
		return 1;
	}
	rs->missed++;
	return 0;
}

/* ---- workqueues ---- */

extern "C" void ksim_wq_mode(int mode)
{
	Guard g(Lock());
	// Choose the mode before allocating a workqueue, as alloc_workqueue starts the workers only in
	// threads mode.
	s_mode = mode;
}

extern "C" void ksim_wq_pause(bool paused)
{
	Guard g(Lock());
	s_paused = paused;
	Changed().notify_all();
}

extern "C" int ksim_wq_live(void)
{
	Guard g(Lock());
	int n = 0;
	for (auto &wq : s_wqs)
		n += !wq->destroyed;
	return n;
}

extern "C" int ksim_wq_busy(void)
{
	Guard g(Lock());
	return BusyLocked();
}

extern "C" int ksim_wq_waiters(void)
{
	Guard g(Lock());
	return s_waiters;
}

extern "C" void ksim_wq_wait_idle(void)
{
	Guard g(Lock());
	if (s_mode == KSIM_WQ_STEP) {
		SettleLocked(g);
		return;
	}
	// Unlike SettleLocked, a held caller doesn't end this wait, and items queued while workers are
	// paused keep it waiting.
	Changed().wait(g, [] { return BusyLocked() == 0; });
}

extern "C" void ksim_wq_last(const char **name, unsigned int *flags, int *max_active)
{
	Guard g(Lock());
	*name = s_last_name.c_str();
	*flags = s_last_flags;
	*max_active = s_last_max_active;
}

extern "C" void ksim_init_work(struct work_struct *work, work_func_t func)
{
	Guard g(Lock());
	// Reads the old flags, so the item's memory must be zeroed or initialised before its first use
	// here.
	if (work->ksim_pending || work->ksim_running)
		Fault("INIT_WORK on a queued or running item");
	*work = work_struct{};
	work->func = func;
}

extern "C" struct workqueue_struct *alloc_workqueue(const char *fmt, unsigned int flags,
						   int max_active, ...)
{
	if (ksim::TakeFailure(KSIM_FAIL_WQ_ALLOC))
		return nullptr;
	char name[64];
	va_list ap;
	va_start(ap, max_active);
	vsnprintf(name, sizeof(name), fmt, ap);
	va_end(ap);
	Guard g(Lock());
	auto wq = std::make_unique<workqueue_struct>();
	wq->name = name;
	wq->flags = flags;
	wq->max_active = max_active;
	s_last_name = name;
	s_last_flags = flags;
	s_last_max_active = max_active;
	workqueue_struct *raw = wq.get();
	if (s_mode == KSIM_WQ_THREADS)
		for (int c = 0; c < KSIM_CPUS; c++)
			raw->workers[c] = std::thread(Worker, raw, c);
	s_wqs.push_back(std::move(wq));
	return raw;
}

extern "C" bool queue_work(struct workqueue_struct *wq, struct work_struct *work)
{
	Guard g(Lock());
	if (wq->destroyed) {
		Fault("work queued on a destroyed workqueue");
		return false;
	}
	// A queued item isn't added twice; false tells the caller that an earlier request still covers
	// it.
	if (work->ksim_pending)
		return false;
	// an item already running stays on its processor
	const int cpu = work->ksim_running ? work->ksim_cpu : t_cpu;
	// Queued from processor 1 while running on 0, the item goes to queue 0 and waits behind
	// itself, so two workers don't run it at once.
	work->ksim_cpu = cpu;
	work->ksim_wq = wq;
	work->ksim_pending = 1;
	wq->queue[cpu].push_back({s_seq++, work});
	Changed().notify_all();
	return true;
}

extern "C" bool cancel_work_sync(struct work_struct *work)
{
	Guard g(Lock());
	bool was = false;
	if (work->ksim_pending) {
		// queue_work noted the queue and processor on the item, so only one queue needs searching.
		auto &q = work->ksim_wq->queue[work->ksim_cpu];
		for (auto it = q.begin(); it != q.end(); ++it)
			if (it->second == work) {
				q.erase(it);
				break;
			}
		work->ksim_pending = 0;
		was = true;
	}
	// Step mode doesn't wait: the running item may be on this very thread, further up the call
	// stack.
	if (s_mode == KSIM_WQ_THREADS && work->ksim_running) {
		s_waiters++;
		Changed().notify_all();
		Changed().wait(g, [&] { return !work->ksim_running; });
		s_waiters--;
	}
	Changed().notify_all();
	return was;
}

extern "C" void flush_workqueue(struct workqueue_struct *wq)
{
	Guard g(Lock());
	if (wq->destroyed) {
		Fault("flush of a destroyed workqueue");
		return;
	}
	DrainLocked(g, wq);
}

extern "C" void destroy_workqueue(struct workqueue_struct *wq)
{
	Guard g(Lock());
	if (wq->destroyed) {
		Fault("workqueue destroyed twice");
		return;
	}
	// Drained before it is marked destroyed, so items that queue more work on it during the drain
	// are still accepted and run.
	DrainLocked(g, wq);
	StopWorkersLocked(g, wq);
	wq->destroyed = true;
	Changed().notify_all();
}
