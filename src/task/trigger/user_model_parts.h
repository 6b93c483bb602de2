// Freeing the model parts of a user of any layout: what adaptation writes into a user and unadapting takes away.
#pragma once

#include <span>

#include "core/container/record.h"
#include "core/records/trigger_user.h"
#include "task/data/absent_objects.h"
#include "task/data/record_copies.h"

namespace vrn {

// Frees the acoustic models, nets, search, names and class statistics and sets their counts to 0; the name,
// enrollments and pronunciations stay. Every part is freed; the first failure's code is returned, 6 without an adapt
// object or a user, which then keeps everything.
template <typename User>
AdaptRC destroyUserModelParts(adaptObject* adapt, User* user) {
  if (!adapt || !user) return kAdaptMissing;
  AdaptRC result = kAdaptOk;
  for (AcousticModel& model : std::span(user->acousticModels, user->acousticModels ? user->acousticModelCount : 0)) {
    const AdaptRC code = acousticModelDestroy(adapt, &model);
    if (result == kAdaptOk) result = code;
  }
  resizeArray(user->acousticModels, user->acousticModelCount, 0);
  resizeArray(user->nnsv, user->nnsvCount, 0);
  if constexpr (requires { user->discr; }) resizeArray(user->discr, user->discrCount, 0);
  resizeArray(user->searches, user->searchCount, 0);
  resizeArray(user->names, user->namesCount, 0);
  resizeArray(user->classSamples, user->classCount, 0);
  user->classCount = 0;
  resizeArray(user->classCategories, user->classCount, 0);
  // No file describes a PCA record, so none is ever held.
  if constexpr (requires { user->pcaSpeakers; }) {
    Adapt_pcaSpeakerDestroy(adapt, user->pcaSpeakers);
    user->pcaSpeakers = nullptr;
    user->pcaSpeakerCount = 0;
  }
  if constexpr (requires { user->pcaUsers; }) {
    Adapt_pcaUserDestroy(adapt, user->pcaUsers);
    user->pcaUsers = nullptr;
    user->pcaUserCount = 0;
  }
  return result;
}

}  // namespace vrn
