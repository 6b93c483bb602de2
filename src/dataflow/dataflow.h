// The dataflow engine, as element types and the session use it.
#pragma once

#include "dataflow/bin/ports.h"
#include "dataflow/bin/run.h"
#include "dataflow/bin/structure.h"
#include "dataflow/element/clock.h"
#include "dataflow/element/error.h"
#include "dataflow/element/handler.h"
#include "dataflow/element/info.h"
#include "dataflow/element/instance.h"
#include "dataflow/element/registry.h"
#include "dataflow/model/markup.h"
#include "dataflow/model/model.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/text.h"
