# Sources.cmake: the solver's sources, shared by every build of the plug-in (Linux, Octave, Windows).
set(QV_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(QV_CORE_SOURCES
  ${QV_ROOT}/operators/denseKernels.cpp
  ${QV_ROOT}/operators/equalityProducts.cpp
  ${QV_ROOT}/operators/inequalityProducts.cpp
  ${QV_ROOT}/operators/fusedPasses.cpp
  ${QV_ROOT}/operators/scaleNorms.cpp
  ${QV_ROOT}/riccati/stagePasses.cpp
  ${QV_ROOT}/riccati/affSolver.cpp
  ${QV_ROOT}/riccati/corSolver.cpp
  ${QV_ROOT}/riccati/cDir.cpp
  ${QV_ROOT}/direction/auxMatrices.cpp
  ${QV_ROOT}/direction/stepDir.cpp
  ${QV_ROOT}/driver/residuals.cpp
  ${QV_ROOT}/driver/checkPoint.cpp
  ${QV_ROOT}/driver/verify.cpp
  ${QV_ROOT}/driver/iteration.cpp
  ${QV_ROOT}/gateway/stageData.cpp
  ${QV_ROOT}/gateway/solve.cpp
  ${QV_ROOT}/platform/processClock.cpp)
set(QV_GATEWAY_SOURCES ${QV_ROOT}/gateway/mexFunction.cpp ${QV_ROOT}/gateway/frontEndHelp.cpp)
