/*
 * Each default animation is a single timed wait that a subclass can override.
 */
#include "presentation/TransitionBase.h"

engine::Routine TransitionBase::CloseCurtainAnim() { co_await engine::WaitForSeconds(CloseCurtainDuration); }

engine::Routine TransitionBase::OpenCurtainAnim() { co_await engine::WaitForSeconds(OpenCurtainDuration); }
