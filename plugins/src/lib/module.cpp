// Python module initialisation of trelvan_plugins. The plug-in entries are
// found by the host through their export names; the module only carries the
// version attribute.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <exception>

#include "plugins/src/lib/export.hpp"

namespace {

constexpr const char* kVersion = "0.6.0";

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "trelvan_plugins",
    "",
    0,  // no per-module state: every import runs the initialisation again
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

PyObject* g_module = nullptr;          // kept for every later import
std::int64_t g_interpreter = -1;       // the first interpreter that imported us

// The failure type of the binding layer: derived from BaseException.
PyObject* failure_type() {
    static PyObject* type = nullptr;
    if (type == nullptr) {
        type = PyErr_NewException("trelvan_plugins.PanicException", PyExc_BaseException, nullptr);
    }
    return type;
}

void raise_failure(const char* message) {
    PyObject* type = failure_type();
    if (type == nullptr) return;  // PyErr_NewException left its own error set
    PyErr_SetString(type, message);
}

int add_module_attributes(PyObject* module) {
    PyObject* version = PyUnicode_FromString(kVersion);
    if (version == nullptr) return -1;
    int rc = PyObject_SetAttrString(module, "__version__", version);
    Py_DECREF(version);
    return rc;
}

PyObject* init_module() {
    PyInterpreterState* state = PyInterpreterState_Get();
    std::int64_t id = state != nullptr ? PyInterpreterState_GetID(state) : -1;
    if (id == -1) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        }
        return nullptr;
    }
    if (g_interpreter == -1) {
        g_interpreter = id;
    } else if (g_interpreter != id) {
        PyErr_SetString(PyExc_ImportError,
                        "trelvan_plugins does not support sub-interpreters");
        return nullptr;
    }
    if (g_module == nullptr) {
        // Built against the limited API: announce the stable ABI version, as
        // PyModule_Create does there, so that no later Python warns about an
        // API version mismatch.
        PyObject* module = PyModule_Create2(&g_module_def, PYTHON_ABI_VERSION);
        if (module == nullptr) return nullptr;
        if (add_module_attributes(module) != 0) {
            Py_DECREF(module);
            return nullptr;
        }
        g_module = module;
    }
    Py_INCREF(g_module);
    return g_module;
}

}  // namespace

extern "C" TRELVAN_EXPORT PyObject* PyInit_trelvan_plugins() {
    try {
        return init_module();
    } catch (const std::exception& e) {
        raise_failure(e.what());
        return nullptr;
    } catch (...) {
        raise_failure("uncaught panic at ffi boundary");
        return nullptr;
    }
}
