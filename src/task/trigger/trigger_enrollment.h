// Enrolling one recording of a trigger task's user: the recording is checked, converted to the task's rate, cut
// around the spoken phrase, aligned with the task's search, and stored in an enrollment data record with its feature
// frames, copies with noise and reverberation mixed in, and statistics (scores, time, checksum, speech bounds,
// clipping, pronunciation and segmentations).
#pragma once

#include "core/records/enrollment.h"
#include "task/data/feature_object.h"
#include "task/trigger/trigger_task.h"

namespace vrn {

// Fills `enrollment`, which its caller has zeroed, given an ID and origin, and one zeroed statistics record holding
// the input's score and time, and which it has placed in the user's list. `settings` is the task's own
// enrollment-settings record, or null for every default and no noise. Only the trigger task type (1) is aligned.
// On failure the record is left with no feature and no statistics records, and the caller takes it out of the
// list. The input is never changed.
AdaptRC addTriggerEnrollment(adaptObject* adapt, int32_t taskType, TriggerTask* task, Recog* recog,
                             const TriggerEnrollSettings* settings, const TriggerEnrollInput* input,
                             TriggerEnrollData* enrollment);

// The cleaned phone string of the input's transcription, through the task's first text-to-phone object. *out is
// emptied first and filled only on success; a null out is kAdaptMissing.
AdaptRC transcriptionToPronun(adaptObject* adapt, const TriggerTask* task, const TriggerEnrollInput* input,
                              String* out);

// A predicted phone string without its points, without the stress or tone digit that ends a phone followed by a
// blank, and with single blanks between phones and none at either end.
String cleanPronunciation(std::string_view phones);

// The feature frames of a recording through the task's run-time feature object, with the front end's log energy of
// each frame; `prime` first runs the recording through the front end so that its running means start from it.
AdaptRC adaptSpeech_getFeats(adaptObject* adapt, const FeatureOb* object, std::span<const int16_t> samples,
                             FeatureFrames& frames, bool prime);

// The result of an enrollment check; this library makes none.
struct EnrollmentCheckTrigger;

// The enrollment checks compare measures of the recordings with thresholds of which only the names are known, so
// neither can judge a recording: both answer kAdaptUnsupported with a text, and *out stays null. They never answer
// "nothing to report", which would pass the recording.
AdaptRC enrollmentCheckTrigger(adaptObject* adapt, TriggerTask* task, TriggerUser* user, int32_t level,
                               EnrollmentCheckTrigger** out);
AdaptRC enrollmentQuickCheckTrigger(adaptObject* adapt, TriggerTask* task, const int16_t* samples, uint32_t count,
                                    uint16_t sampleRate, int32_t level, EnrollmentCheckTrigger** out);

}  // namespace vrn
