/*
 * Declares how a driver obtains a measurement channel by its consumer name and reads a processed
 * value through val.
 */
#ifndef KSIM_LINUX_IIO_CONSUMER_H
#define KSIM_LINUX_IIO_CONSUMER_H

#include <linux/device.h>

KSIM_BEGIN

struct iio_channel;

/* By kernel convention a failure comes back as an error pointer, so test it with IS_ERR, not for
   null. */
struct iio_channel *devm_iio_channel_get(struct device *dev, const char *consumer_channel);
int iio_read_channel_processed(struct iio_channel *chan, int *val);

KSIM_END

#endif
