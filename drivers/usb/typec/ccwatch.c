// SPDX-License-Identifier: GPL-2.0
/*
 * ccwatch: USB Type-C power monitor for a sink port.
 *
 * Samples the CC1 and CC2 lines through two ADC channels every 10 ms,
 * finds the cable orientation and the current the source advertises,
 * and reports it, after a 10 ms debounce, through the power_supply class
 * and as the Type-C port's power operation mode.
 */

#include <linux/device.h>
#include <linux/err.h>
#include <linux/hrtimer.h>
#include <linux/iio/consumer.h>
#include <linux/ktime.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/pm.h>
#include <linux/power_supply.h>
#include <linux/property.h>
#include <linux/usb/typec.h>
#include <linux/workqueue.h>

// Serves as both poll interval and debounce delay, so a lasting change is normally reported within
// about 20 ms plus the time the work items take.
#define TYPEC_ADC_PERIOD_MS	10

/* CC voltage classes, millivolts, lower bounds inclusive */
#define TYPEC_ADC_ATTACHED_MV	200
#define TYPEC_ADC_1_5A_MV	660
#define TYPEC_ADC_3_0A_MV	1230
#define TYPEC_ADC_INVALID_MV	2150

// State of one port. poll_timer queues poll_work, which measures and arms debounce_timer when the
// current differs from current_ma; that timer queues debounce_work, which measures again and
// reports. current_ma is the last reported value, while pwr_opmode follows each measurement that
// finds a valid source. The timer callbacks run in interrupt context, where neither the mutex nor
// an ADC read that may sleep is allowed, hence the work items.
struct typec_adc_state {
	struct device *dev;
	struct iio_channel *cc1;
	struct iio_channel *cc2;
	struct power_supply *psy;
	struct power_supply_desc psy_desc;
	struct hrtimer poll_timer;
	struct hrtimer debounce_timer;
	struct typec_port *port;
	struct typec_capability cap;
	struct work_struct poll_work;
	struct work_struct debounce_work;
	struct workqueue_struct *wq;
	s32 pwr_opmode;
	s32 current_ma;
	bool debounce_pending;
	/* serialises measurement and report of the two work items */
	struct mutex lock;
};

// Each property listed here needs a case in typec_adc_power_supply_get_property, which otherwise
// answers -EINVAL.
static const enum power_supply_property typec_adc_power_supply_props[] = {
	POWER_SUPPLY_PROP_ONLINE,
	POWER_SUPPLY_PROP_CURRENT_NOW,
	POWER_SUPPLY_PROP_CURRENT_MAX,
};

static const enum power_supply_usb_type typec_adc_psy_usb_types[] = {
	POWER_SUPPLY_USB_TYPE_C,
};

static int typec_adc_detect_current_now(struct typec_adc_state *state,
					int cc1_mv, int cc2_mv)
{
	bool cc1_attached = cc1_mv >= TYPEC_ADC_ATTACHED_MV;
	bool cc2_attached = cc2_mv >= TYPEC_ADC_ATTACHED_MV;
	int mv;

	// No voltage on either line is the ordinary state without a cable, so it is logged at debug
	// level only.
	if (!cc1_attached && !cc2_attached) {
		dev_dbg(state->dev, "Error: Both CC lines unattached\n");
		return 0;
	}
	// The orientation cannot be told when both lines carry a voltage, so this counts as no
	// current. The message is rate limited because polling could repeat it a hundred times a
	// second.
	if (cc1_attached && cc2_attached) {
		dev_err_ratelimited(state->dev,
				    "Error: Both CC lines attached\n");
		return 0;
	}
	if (cc1_attached) {
		dev_dbg(state->dev, "Cable Orientation: A (CC1 connected)\n");
		mv = cc1_mv;
	} else {
		dev_dbg(state->dev, "Cable Orientation: B (CC2 connected)\n");
		mv = cc2_mv;
	}

	// A boundary value belongs to the upper class: 659 mV gives 500 mA, 660 mV gives 1500 mA, 1230
	// mV gives 3000 mA, and 2150 mV or more falls through to 0. Returns of 0 leave pwr_opmode at
	// its old value, so it is meaningful only with a non-zero current.
	if (mv < TYPEC_ADC_1_5A_MV) {
		state->pwr_opmode = TYPEC_PWR_MODE_USB;
		dev_dbg(state->dev, "Connected to 500mA source\n");
		return 500;
	}
	if (mv < TYPEC_ADC_3_0A_MV) {
		state->pwr_opmode = TYPEC_PWR_MODE_1_5A;
		dev_dbg(state->dev, "Connected to 1500mA source\n");
		return 1500;
	}
	if (mv < TYPEC_ADC_INVALID_MV) {
		state->pwr_opmode = TYPEC_PWR_MODE_3_0A;
		dev_dbg(state->dev, "Connected to 3000mA source\n");
		return 3000;
	}
	dev_err_ratelimited(state->dev, "Unexpected CC voltage\n");
	return 0;
}

/* Called with state->lock held. */
static int
typec_adc_detect_cable_orientation_and_current_now(struct typec_adc_state *state)
{
	int cc1_mv = 0;
	int cc2_mv = 0;
	int ret;

	// A failed read returns 0, the same as no source. A single failure is not reported as a
	// disconnection, because the debounce measurement has to see a difference too.
	ret = iio_read_channel_processed(state->cc1, &cc1_mv);
	if (ret < 0) {
		dev_err_ratelimited(state->dev,
				    "Failed to read CC1 voltage: %d\n", ret);
		return 0;
	}
	ret = iio_read_channel_processed(state->cc2, &cc2_mv);
	if (ret < 0) {
		dev_err_ratelimited(state->dev,
				    "Failed to read CC2 voltage: %d\n", ret);
		return 0;
	}
	dev_dbg(state->dev, "CC1 Voltage: %d mV\n", cc1_mv);
	dev_dbg(state->dev, "CC2 Voltage: %d mV\n", cc2_mv);

	return typec_adc_detect_current_now(state, cc1_mv, cc2_mv);
}

static void typec_adc_work(struct work_struct *work)
{
	struct typec_adc_state *state =
		container_of(work, struct typec_adc_state, poll_work);
	int current_ma;

	mutex_lock(&state->lock);
	current_ma = typec_adc_detect_cable_orientation_and_current_now(state);
	// hrtimer_active covers the time until the debounce callback has finished, and
	// debounce_pending the time from there to the end of its work. Without these tests the next
	// poll would restart the running timer and push the report back.
	if (current_ma != state->current_ma &&
	    !hrtimer_active(&state->debounce_timer) &&
	    !READ_ONCE(state->debounce_pending))
		hrtimer_start(&state->debounce_timer,
			      ms_to_ktime(TYPEC_ADC_PERIOD_MS),
			      HRTIMER_MODE_REL);
	mutex_unlock(&state->lock);
}

static void typec_adc_debounce_work(struct work_struct *work)
{
	struct typec_adc_state *state =
		container_of(work, struct typec_adc_state, debounce_work);
	int current_ma;

	mutex_lock(&state->lock);
	current_ma = typec_adc_detect_cable_orientation_and_current_now(state);
	// Compared with the last reported value, not with the sample that armed the timer. If 500 mA
	// was reported, the poll saw 1500 and this measurement finds 3000, then 3000 is reported; if
	// it finds 500 again, nothing is.
	if (current_ma != state->current_ma) {
		power_supply_changed(state->psy);
		dev_dbg(state->dev, "Power supply current changed.\n");
		// With no current, pwr_opmode still holds the mode of an earlier source, so the default
		// USB mode is passed instead.
		typec_set_pwr_opmode(state->port,
				     current_ma ? state->pwr_opmode :
						  TYPEC_PWR_MODE_USB);
		WRITE_ONCE(state->current_ma, current_ma);
	}
	// Cleared under the lock after current_ma is updated, so the next poll compares with the new
	// value before it may arm another debounce.
	WRITE_ONCE(state->debounce_pending, false);
	mutex_unlock(&state->lock);
}

static enum hrtimer_restart typec_adc_timer_callback(struct hrtimer *timer)
{
	struct typec_adc_state *state =
		container_of(timer, struct typec_adc_state, poll_timer);

	// Queuing work that is still pending does nothing, so slow ADC reads drop polls instead of
	// piling them up.
	queue_work(state->wq, &state->poll_work);
	// Moves the expiry past the present time in whole periods; a late callback skips missed ticks.
	hrtimer_forward_now(timer, ms_to_ktime(TYPEC_ADC_PERIOD_MS));
	return HRTIMER_RESTART;
}

static enum hrtimer_restart
typec_adc_debounce_timer_callback(struct hrtimer *timer)
{
	struct typec_adc_state *state =
		container_of(timer, struct typec_adc_state, debounce_timer);

	// Set before the work is queued: the other way round, the work could finish and clear the flag
	// first, and the flag would then stay set and block further debounces.
	WRITE_ONCE(state->debounce_pending, true);
	queue_work(state->wq, &state->debounce_work);
	return HRTIMER_NORESTART;
}

static int typec_adc_power_supply_get_property(struct power_supply *psy,
					       enum power_supply_property psp,
					       union power_supply_propval *val)
{
	struct typec_adc_state *state = power_supply_get_drvdata(psy);

	switch (psp) {
	case POWER_SUPPLY_PROP_ONLINE:
		val->intval = 1;
		return 0;
	case POWER_SUPPLY_PROP_CURRENT_NOW:
		// The power_supply class counts in microamperes: 1500 mA is returned as 1500000. The value
		// is read without the lock, hence READ_ONCE.
		val->intval = READ_ONCE(state->current_ma) * 1000;
		return 0;
	case POWER_SUPPLY_PROP_CURRENT_MAX:
		val->intval = 3000000;
		return 0;
	default:
		return -EINVAL;
	}
}

/*
 * Leaves no timer armed and no work queued or running: the poll stops
 * first, so a poll still running cannot arm the debounce after it is
 * cancelled.
 */
static void typec_adc_stop(struct typec_adc_state *state)
{
	// hrtimer_cancel waits for a running callback, so afterwards nothing can queue the matching
	// work again and cancel_work_sync can finish it off. The caller must not hold state->lock,
	// since the work being waited for may need it.
	hrtimer_cancel(&state->poll_timer);
	cancel_work_sync(&state->poll_work);
	hrtimer_cancel(&state->debounce_timer);
	cancel_work_sync(&state->debounce_work);
	flush_workqueue(state->wq);
}

static int typec_adc_driver_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct power_supply_config psy_cfg = {};
	struct typec_adc_state *state;
	struct fwnode_handle *connector;
	int ret;

	// Zeroed memory means a reported current of 0 and no debounce pending, so a source already
	// attached at probe shows up as a change.
	state = devm_kzalloc(dev, sizeof(*state), GFP_KERNEL);
	if (!state)
		return -ENOMEM;
	state->dev = dev;
	mutex_init(&state->lock);

	state->cc1 = devm_iio_channel_get(dev, "cc1");
	// The ADC driver may load later than this one; dev_err_probe passes the deferral on without
	// logging it as an error.
	if (IS_ERR(state->cc1))
		return dev_err_probe(dev, PTR_ERR(state->cc1),
				     "Failed to get IIO channel for CC1");

	state->cc2 = devm_iio_channel_get(dev, "cc2");
	if (IS_ERR(state->cc2))
		return dev_err_probe(dev, PTR_ERR(state->cc2),
				     "Failed to get IIO channel for CC2");

	// The device name keeps the supply names of several ports apart.
	state->psy_desc.name = devm_kasprintf(dev, GFP_KERNEL, "psy-%s",
					      dev_name(dev));
	if (!state->psy_desc.name) {
		dev_err(dev, "Failed to register power supply %d\n", -ENOMEM);
		return -ENOMEM;
	}
	state->psy_desc.type = POWER_SUPPLY_TYPE_USB;
	state->psy_desc.usb_types = typec_adc_psy_usb_types;
	state->psy_desc.num_usb_types = ARRAY_SIZE(typec_adc_psy_usb_types);
	state->psy_desc.properties = typec_adc_power_supply_props;
	state->psy_desc.num_properties =
		ARRAY_SIZE(typec_adc_power_supply_props);
	state->psy_desc.get_property = typec_adc_power_supply_get_property;

	psy_cfg.drv_data = state;
	// Properties can be read from here on, before any measurement; they need only current_ma,
	// which is still 0.
	state->psy = devm_power_supply_register(dev, &state->psy_desc,
						&psy_cfg);
	if (IS_ERR(state->psy)) {
		ret = PTR_ERR(state->psy);
		dev_err(dev, "Failed to register power supply %d\n", ret);
		return ret;
	}

	platform_set_drvdata(pdev, state);

	hrtimer_init(&state->poll_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	state->poll_timer.function = typec_adc_timer_callback;
	hrtimer_init(&state->debounce_timer, CLOCK_MONOTONIC,
		     HRTIMER_MODE_REL);
	state->debounce_timer.function = typec_adc_debounce_timer_callback;

	// WQ_MEM_RECLAIM provides a rescuer thread, so the work advances even when memory is short.
	// The limit of 1 applies per CPU, so state->lock is still what keeps the two work items apart.
	state->wq = alloc_workqueue("typec_adc_wq",
				    WQ_MEM_RECLAIM | __WQ_LEGACY, 1);
	if (!state->wq) {
		dev_err(dev, "Failed to create workqueue\n");
		return -ENOMEM;
	}

	INIT_WORK(&state->poll_work, typec_adc_work);
	INIT_WORK(&state->debounce_work, typec_adc_debounce_work);

	connector = device_get_named_child_node(dev, "connector");
	if (!connector) {
		ret = -ENODEV;
		// There is no connector reference to drop yet, so this skips err_node.
		goto err_wq;
	}

	ret = typec_get_fw_cap(&state->cap, connector);
	if (ret) {
		dev_err(dev, "Failed to get Type-C capabilities from device tree\n");
		goto err_node;
	}

	state->port = typec_register_port(dev, &state->cap);
	if (IS_ERR(state->port)) {
		ret = PTR_ERR(state->port);
		dev_err(dev, "Failed to register Type-C port\n");
		goto err_node;
	}
	fwnode_handle_put(connector);

	// Started last, because the callback needs the queue and the work needs the supply and the
	// port. The error paths above therefore have no timer to cancel.
	hrtimer_start(&state->poll_timer, ms_to_ktime(TYPEC_ADC_PERIOD_MS),
		      HRTIMER_MODE_REL);
	return 0;

err_node:
	fwnode_handle_put(connector);
err_wq:
	destroy_workqueue(state->wq);
	return ret;
}

static int typec_adc_driver_remove(struct platform_device *pdev)
{
	struct typec_adc_state *state = platform_get_drvdata(pdev);

	// The work uses both the queue and the port, so it has to end before either goes away. The
	// power supply is device-managed and released after this function returns.
	typec_adc_stop(state);
	destroy_workqueue(state->wq);
	typec_unregister_port(state->port);
	return 0;
}

static int __maybe_unused typec_adc_suspend(struct device *dev)
{
	struct typec_adc_state *state = dev_get_drvdata(dev);

	typec_adc_stop(state);
	// The debounce work clears this flag itself, so cancelling it while queued would leave the
	// flag set, and no debounce would be armed after resume.
	WRITE_ONCE(state->debounce_pending, false);
	return 0;
}

static int __maybe_unused typec_adc_resume(struct device *dev)
{
	struct typec_adc_state *state = dev_get_drvdata(dev);

	// Only the poll is restarted; it arms the debounce when needed. current_ma survives the
	// suspend, so a source changed meanwhile is found by the usual comparison.
	hrtimer_start(&state->poll_timer, ms_to_ktime(TYPEC_ADC_PERIOD_MS),
		      HRTIMER_MODE_REL);
	return 0;
}

static const struct dev_pm_ops typec_adc_pm_ops = {
	SET_SYSTEM_SLEEP_PM_OPS(typec_adc_suspend, typec_adc_resume)
};

// The empty entry ends the table.
static const struct of_device_id typec_adc_driver_of_match[] = {
	{ .compatible = "adc-usb-c-connector" },
	{ }
};
MODULE_DEVICE_TABLE(of, typec_adc_driver_of_match);

static struct platform_driver typec_adc_driver = {
	.probe = typec_adc_driver_probe,
	.remove = typec_adc_driver_remove,
	.driver = {
		.name = "typec_adc_driver",
		.of_match_table = typec_adc_driver_of_match,
		.pm = &typec_adc_pm_ops,
	},
};

static int __init typec_adc_driver_init(void)
{
	return platform_driver_register(&typec_adc_driver);
}

static void __exit typec_adc_driver_exit(void)
{
	platform_driver_unregister(&typec_adc_driver);
}

module_init(typec_adc_driver_init);
module_exit(typec_adc_driver_exit);

MODULE_DESCRIPTION("USB Type-C power monitor on ADC-sampled CC lines");
MODULE_LICENSE("GPL");
