/*
 * Turns a captured exception into a short Russian or English phrase by rethrowing it and letting
 * the first matching handler choose the words. The order of the handlers is therefore part of the
 * logic: a handler for a base type has to stand below those for types derived from it. The texts
 * carry no file names or system messages.
 */
#include "patch/FailureCause.h"

#include <cerrno>

#include "patch/DiskFloor.h"
#include "patch/LastUpdateStamp.h"
#include "patch/PatchList.h"
#include "patch/Unpack.h"
#include "platform/DetachedSignature.h"
#include "platform/FileKit.h"
#include "platform/FolderLock.h"
#include "platform/Http.h"

namespace corvane {

namespace {

std::string pick(int language, const char* russian, const char* english) {
    return language == 0 ? russian : english;
}

// EDQUOT counts as full too: the user's quota can be used up while the disk itself still has room.
bool isDiskFull(int error) {
    return error == ENOSPC || error == EDQUOT;
}

}  // namespace

// `failure` must hold an exception, since rethrowing a null pointer is undefined behaviour.
std::string failureCauseText(int language, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpStatusError& status) {
        // Both codes tell of a missing file, so the number is left out; a 503 instead gives "the
        // host answered with error 503".
        if (status.code() == 404 || status.code() == 410) {
            return pick(language, "файл не найден на сервере", "file not found on the host");
        }
        return pick(language, "сервер ответил ошибкой ", "the host answered with error ") +
               std::to_string(status.code());
    } catch (const HttpTransferError&) {
        return pick(language, "сервер недоступен", "host not reachable");
    } catch (const SignatureExpired&) {
        return pick(language, "срок подписи истёк", "signature expired");
    } catch (const SignatureRefused&) {
        return pick(language, "подпись недействительна", "signature not valid");
    } catch (const NotAPatchList&) {
        return pick(language, "список обновлений повреждён", "the patch list is damaged");
    } catch (const DiskFloorError&) {
        return pick(language, "диск заполнен", "disk full");
    } catch (const DecodedWriteError&) {
        return pick(language, "не удалось записать файл (диск заполнен?)",
                    "a file could not be written (disk full?)");
    } catch (const TargetCreateError&) {
        return pick(language, "файл игры занят или защищён от записи",
                    "a game file is in use or read-only");
    } catch (const DecodeError&) {
        return pick(language, "повреждённый файл на сервере", "damaged file on the host");
    } catch (const FolderLockedError&) {
        return pick(language, "папка клиента уже обновляется",
                    "the client folder is being patched");
    } catch (const LastUpdateStampError&) {
        return pick(language, "настройки не сохранены", "the settings could not be saved");
    } catch (const FileError& file) {
        // The general file error splits by its errno: ENOSPC gives "disk full", while EACCES gives
        // the text about the client folder.
        if (isDiskFull(file.error())) {
            return pick(language, "диск заполнен", "disk full");
        }
        return pick(language, "нет доступа к папке клиента", "the client folder cannot be written");
    } catch (...) {
        // Catching everything else keeps the rethrown failure from leaving this function.
        return {};
    }
}

std::string filesNotUpdatedText(int language, std::size_t count) {
    return pick(language, "не обновлено файлов: ", "files not updated: ") + std::to_string(count);
}

}  // namespace corvane
