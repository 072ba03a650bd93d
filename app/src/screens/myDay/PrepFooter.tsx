import type { Lesson } from '../../api';
import { prepLine } from '../../app/myDay/prep';
import { lessonPrepPath } from '../../app/router/paths';
import { AppLink } from '../../components/AppLink';
import { textOf, useT } from '../../i18n';

/**
 * Under a teacher's or assistant's card: the way into lesson preparation and the line that says
 * how far it is (shared with an earlier session, counts for the next card, materials' state).
 */
export function PrepFooter(props: { lesson: Lesson; sharedWith: string | null; counts: boolean }) {
  const t = useT();
  const { lesson } = props;
  const line = prepLine(lesson, { sharedWith: props.sharedWith, counts: props.counts });
  return (
    <div className="lesson-card__prep">
      <AppLink
        className="button button--ghost button--small"
        href={lessonPrepPath(lesson.subjectId, lesson.date)}
        data-testid="prep-button"
      >
        {t('s18.prepLessonBtn')}
      </AppLink>
      {line.parts.length > 0 && (
        <p
          className={`lesson-card__prep-line${line.warning ? ' lesson-card__prep-line--warning' : ''}`}
          data-testid="prep-line"
        >
          {line.parts.map((part) => textOf(t, part)).join(' · ')}
        </p>
      )}
    </div>
  );
}
