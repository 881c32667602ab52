#include "processtree.h"

#include <qt_windows.h>

// Headers that target Windows versions before 10 (MinGW's default) lack it.
#ifndef PROC_THREAD_ATTRIBUTE_JOB_LIST
#define PROC_THREAD_ATTRIBUTE_JOB_LIST 0x0002000D  // attribute 13, an input
#endif

namespace kf {

// The program is created inside the job (a thread attribute of its creation),
// so not even its first child can start outside it. The job kills whatever
// is left in it when its last handle closes.
class ProcessTree::Impl {
public:
    explicit Impl(QProcess& p) : process(p) {}
    ~Impl()
    {
        if (attributes)
            DeleteProcThreadAttributeList(attributes);
        if (job)
            CloseHandle(job);
    }

    QProcess& process;
    HANDLE job = nullptr;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
    QByteArray attributeStorage;
    STARTUPINFOEXW startup{};
    bool inJobAtCreation = false;
    bool adopted = false;
};

ProcessTree::ProcessTree(QProcess& process) : impl_(std::make_unique<Impl>(process))
{
    Impl& d = *impl_;
    d.job = CreateJobObjectW(nullptr, nullptr);
    if (!d.job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(d.job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        CloseHandle(d.job);
        d.job = nullptr;
        return;
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    d.attributeStorage.resize(qsizetype(size));
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(d.attributeStorage.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size))
        return;  // adopt() puts the program into the job after its start
    d.attributes = list;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &d.job, sizeof(HANDLE), nullptr,
                                   nullptr))
        return;
    Impl* self = &d;
    process.setCreateProcessArgumentsModifier([self](QProcess::CreateProcessArguments* args) {
        self->startup.StartupInfo = *args->startupInfo;
        self->startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        self->startup.lpAttributeList = self->attributes;
        args->startupInfo = &self->startup.StartupInfo;
        args->flags |= EXTENDED_STARTUPINFO_PRESENT;
        self->inJobAtCreation = true;
    });
}

ProcessTree::~ProcessTree() = default;

void ProcessTree::start(const QString& program, const QStringList& arguments)
{
    impl_->process.start(program, arguments, QIODevice::ReadWrite);
}

QString ProcessTree::programError() const
{
    return {};
}

bool ProcessTree::adopt()
{
    Impl& d = *impl_;
    if (!d.job)
        return false;
    if (d.inJobAtCreation) {
        d.adopted = true;
        return true;
    }
    HANDLE handle = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(d.process.processId()));
    if (handle) {
        d.adopted = AssignProcessToJobObject(d.job, handle) != FALSE;
        CloseHandle(handle);
    }
    return d.adopted;
}

void ProcessTree::terminate()
{
    kill();
}

void ProcessTree::kill()
{
    if (impl_->adopted)
        TerminateJobObject(impl_->job, 1);
    else
        impl_->process.kill();
}

}  // namespace kf
